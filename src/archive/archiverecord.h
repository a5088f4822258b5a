#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One archived photo: a row of the table "ImgDB". "ImgMD5" is reserved and
// never written, so it has no field here.
struct ArchiveRecord
{
    qint64 id = 0;        // "ID", given by the database
    QDateTime created;    // "ImgErstellt", local time of the archiving
    QString name;         // "ImgName", e.g. 2024_03_00017.jpg
    QString templateName; // "ImgType", file name of the template used
    QString folder;       // "ImgAblage", e.g. 2024\03 (below the archive folder)
    QString tags;         // "ImgTags", lines each followed by CR LF; the first is the title
    QByteArray thumbnail; // "ImgThumb", JPEG bytes, 180 px high
};

// Largest lengths (characters) of the text fields; longer values are refused.
namespace ArchiveLimits {
inline constexpr int kName = 25;
inline constexpr int kTemplateName = 50;
inline constexpr int kFolder = 125;
inline constexpr int kMd5 = 40;
} // namespace ArchiveLimits
