#include "template/layerpositions.h"

#include "platform/dialogservice.h"
#include "platform/inifile.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {
const QString kPosX = QStringLiteral("PosX");
const QString kPosY = QStringLiteral("PosY");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

// Several photos of a series may be cut at once, each with a service of its
// own over the same file: one read-modify-write of "pkx.ini" at a time.
QMutex &fileLock()
{
    static QMutex lock;
    return lock;
}
} // namespace

LayerPositions::LayerPositions(QString iniPath, DialogService &dialogs)
    : m_iniPath(std::move(iniPath)), m_dialogs(dialogs)
{
}

TLayerPos LayerPositions::read(const QString &section) const
{
    const QMutexLocker locker(&fileLock());
    const IniFile ini(m_iniPath);
    TLayerPos p;
    p.PosX = ini.readInteger(section, kPosX, 0);
    p.PosY = ini.readInteger(section, kPosY, 0);
    p.Width = ini.readInteger(section, kWidth, 0);
    p.Height = ini.readInteger(section, kHeight, 0);
    return p;
}

void LayerPositions::save(const QString &section, const TLayerPos &p)
{
    const QMutexLocker locker(&fileLock());
    IniFile ini(m_iniPath);
    // A series of photos stores the same rectangle again and again; the file
    // is only replaced when something changes.
    const auto holds = [&](const QString &key, qint32 value) {
        return ini.readString(section, key) == QString::number(value);
    };
    if (holds(kPosX, p.PosX) && holds(kPosY, p.PosY) && holds(kWidth, p.Width) &&
        holds(kHeight, p.Height))
        return;
    ini.setAutoSave(false); // one file replacement for all four keys
    ini.writeInteger(section, kPosX, p.PosX);
    ini.writeInteger(section, kPosY, p.PosY);
    ini.writeInteger(section, kWidth, p.Width);
    ini.writeInteger(section, kHeight, p.Height);
    if (!ini.save())
        m_dialogs.warning(
            QStringLiteral("Die Position konnte nicht in \"%1\" gespeichert werden.\n%2")
                .arg(QDir::toNativeSeparators(m_iniPath), ini.errorString()));
}

QString layerPosSection(const QString &maskName, QSize photoSize)
{
    return QStringLiteral("%1 %2x%3")
        .arg(maskName, QString::number(photoSize.width()), QString::number(photoSize.height()));
}

bool storedLayerRectFits(qint64 x, qint64 y, qint64 width, qint64 height, QSize photoSize)
{
    const qint64 limit = kMaxLayerScale * std::max(photoSize.width(), photoSize.height());
    if (photoSize.isEmpty() || width < 1 || height < 1 || width > limit || height > limit)
        return false;
    // The overlap with the photo must have an area.
    return x < photoSize.width() && y < photoSize.height() && x + width > 0 && y + height > 0;
}
