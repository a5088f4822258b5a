#pragma once

#include "sheet/paperpage.h"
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
    PrintCalibration printedCalibration; // in force at the last print
    bool printImage(const QImage &image, int, int, QString *) override
    {
        ++printed;
        printedSize = image.size();
        printedCalibration = calibration();
        return true;
    }
    int papersPrinted = 0;
    PaperPage printedPaper;
    bool printPaper(const PaperPage &page, QString *) override
    {
        ++papersPrinted;
        printedPaper = page;
        printedCalibration = calibration();
        return true;
    }
    int calibrationPages = 0;
    bool printCalibrationPage(QString *) override
    {
        ++calibrationPages;
        return true;
    }
};
