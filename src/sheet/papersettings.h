#pragma once

#include "sheet/paperlayout.h"
#include "sheet/paperpage.h"

#include <QImage>
#include <QMargins>
#include <QSize>
#include <QString>

#include <optional>

// What the user chose for photo paper. Kept in the section [Druckbogen] of
// "pkx.ini", apart from the settings profiles, so profiles stay as they are.
struct PaperSettings
{
    bool enabled = false;                    // paper instead of the image count
    QString paper = QStringLiteral("10x15"); // a key of PaperLayout::kPapers or "custom"
    QSize customSize = QSize(1000, 1500);    // tenths of a millimetre, portrait
    int margin = 30;                         // tenths, all round, without a printer profile
    int gap = 20;                            // tenths
    int count = 0;                           // photos of the template; 0 = as many as fit
    bool cutMarks = true;
    PaperLayout::CutMarkStyle markStyle;

    static inline const QString kSection = QStringLiteral("Druckbogen");

    // Reads the section; values missing or out of range keep their defaults.
    [[nodiscard]] static PaperSettings load(const QString &iniPath);
    // False with a German reason when the file could not be written.
    bool save(const QString &iniPath, QString *why) const;

    // The portrait paper size in tenths; invalid when the key names none.
    [[nodiscard]] QSize paperSize() const;
    // The layout request for a template of templateSize (tenths); the
    // printer's margins when printing through a profile, the own margin
    // otherwise.
    [[nodiscard]] PaperLayout::Request request(QSize templateSize,
                                               const std::optional<QMargins> &printerMargins) const;
    // The page for the cut photo (resolution dpi) of a template of
    // templateSize.
    [[nodiscard]] PaperPage page(const QImage &cut, int dpi, QSize templateSize,
                                 const std::optional<QMargins> &printerMargins) const;
};
