#pragma once

// Every text the user reads about the crop and the sheet, in one place:
// the crop command, the sheet builder and the archive's reprint of a sheet
// take them from here. Sizes are in px.

#include <QString>

[[nodiscard]] inline QString brightnessWarningMessage()
{
    return QStringLiteral(
        "Hinweis! Das Bild ist durchschnittlich zu hell und wird womöglich nicht akzeptiert!");
}

[[nodiscard]] inline QString noTemplateMessage()
{
    return QStringLiteral("Es ist keine Schablone platziert, daher können keine Passbilder "
                          "erstellt werden.\nBitte öffnen Sie das Bild erneut und wählen Sie "
                          "eine Schablone aus.");
}

[[nodiscard]] inline QString invalidMaskWidthMessage(const QString &maskName)
{
    return QStringLiteral("Die Schablone \"%1\" hat keine gültige Breite. Die Passbilder "
                          "können damit nicht erstellt werden.")
        .arg(maskName);
}

[[nodiscard]] inline QString noPrintDpiMessage(qint64 cutWidth, const QString &maskName)
{
    return QStringLiteral("Für ein %1 Pixel breites Bild und die Schablone "
                          "\"%2\" lässt sich keine Druckauflösung berechnen.")
        .arg(cutWidth)
        .arg(maskName);
}

[[nodiscard]] inline QString overlayBesidePhotoMessage()
{
    return QStringLiteral("Die Schablone liegt (fast) ganz außerhalb des Bildes. "
                          "Bitte schieben Sie sie auf das Bild "
                          "und erstellen Sie die Passbilder dann erneut.");
}

[[nodiscard]] inline QString sheetTooLargeMessage(qint64 width, qint64 height)
{
    return QStringLiteral("Der Bogen mit den Passbildern würde %1 x %2 Pixel groß und kann nicht "
                          "erstellt werden. Bitte verkleinern Sie die Schablone auf dem Bild oder "
                          "wählen Sie eine kleinere Anzahl.")
        .arg(width)
        .arg(height);
}

// Memory ran out somewhere in the crop, size unknown.
[[nodiscard]] inline QString cropOutOfMemoryMessage()
{
    return QStringLiteral(
        "Der Arbeitsspeicher reicht nicht aus. Die Passbilder konnten nicht erstellt "
        "werden.");
}

// An image of width x height px of the crop could not be allocated.
[[nodiscard]] inline QString sheetOutOfMemoryMessage(qint64 width, qint64 height)
{
    return QStringLiteral("Für ein Bild mit %1 x %2 Pixeln reicht der Arbeitsspeicher nicht "
                          "aus. Die Passbilder konnten nicht erstellt werden.")
        .arg(width)
        .arg(height);
}

// The archive step failed (reason: its own message); the sheet is made all the same.
[[nodiscard]] inline QString archiveFailedMessage(const QString &reason)
{
    return reason + QStringLiteral("\n\nDie Passbilder werden trotzdem erstellt.");
}

// An archived photo reopened as a sheet: only the image count can be changed.
[[nodiscard]] inline QString reprintTooLargeMessage(qint64 width, qint64 height)
{
    return QStringLiteral("Der Bogen mit den Passbildern würde %1 x %2 Pixel groß und kann "
                          "nicht erstellt werden. Bitte wählen Sie eine kleinere Anzahl.")
        .arg(width)
        .arg(height);
}

[[nodiscard]] inline QString reprintOutOfMemoryMessage(qint64 width, qint64 height)
{
    return QStringLiteral("Für ein Bild mit %1 x %2 Pixeln reicht der "
                          "Arbeitsspeicher nicht aus.")
        .arg(width)
        .arg(height);
}
