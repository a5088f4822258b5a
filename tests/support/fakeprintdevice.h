#pragma once

#include "sheet/printersettings.h"

#include <QImage>
#include <QList>
#include <QSize>

// A printer for tests: remembers what it was asked to do.
class FakeDevice : public PrintDevice
{
public:
    PrinterSettings settings;
    QStringList installed;
    bool setupAnswer = true;
    int applied = 0;
    int printed = 0;
    QSize printedSize;

    PrinterSettings currentSettings() const override { return settings; }
    QStringList installedPrinters() const override { return installed; }
    bool applySettings(const PrinterSettings &s, QString *) override
    {
        settings = s;
        ++applied;
        return true;
    }
    QList<SetupPurpose> setupShown; // every set-up dialog, in order
    bool runSetupDialog(SetupPurpose purpose) override
    {
        setupShown.append(purpose);
        return setupAnswer;
    }
    bool printImage(const QImage &image, int, int, QString *) override
    {
        ++printed;
        printedSize = image.size();
        return true;
    }
};
