#pragma once

#include <QString>

#include <optional>

// A stored selection of a list the program fills (templates, printer
// profiles) that the list cannot show, because its entry is missing (no
// printer profiles yet, a template removed): written back unchanged until
// another entry is chosen.
struct KeptChoice
{
    std::optional<int> index;
    std::optional<QString> text;

    [[nodiscard]] bool isEmpty() const { return !index && !text; }
    bool operator==(const KeptChoice &) const = default;
};

// The values of the settings window's stored controls, named after the
// controls; held by SettingsModel. StoredSettings::fields() says which of
// them a profile stores and how.
struct SettingsValues
{
    bool AutoWhiteBalance = false;
    QString FileNameEd = QStringLiteral("Bildname");
    int FileTypCombo = 0; // 0 "JPG"
    int FileVarCombo = 0; // 0 "LEER"
    QString FrameSize = QStringLiteral("25");
    bool ImageAutoSave = false;
    bool ImageAutoSave2 = false;
    int ImageCount = 0; // image-count index, 0 "2 x 4"
    QString ImageSaveDir;
    bool ImgAutoRotate = true;
    bool ImgRotateLeft = false;
    bool ImgRotateRight = false;
    bool PrintAfterCrop = false;
    int PrintProfileBoxIndex = -1;
    QString PrintProfileBoxText;
    bool RotateBeforeTileImg = false;
    bool ScaleImageCk = false;
    int SchabloneBoxIndex = -1; // standard template, -1 none
    QString SchabloneBoxText;
    bool ShowBlackWhite = false;
    bool ShowGradation = false;
    bool ShowRotate = false;
    bool WhiteBalancePipette = false;
    // What a profile named for the two lists when their entries were missing.
    KeptChoice PrintProfileBoxKept;
    KeptChoice SchabloneBoxKept;
    // Not part of a profile: kept in the registry ("ArchivFilesDir").
    QString ImageDestinationDir;
    // Not in the settings window: fixed values of the image writers.
    QString ProducerText =
        QStringLiteral("Portrika " PORTRIKA_VERSION " Prof - www.vendral.de"); // EXIF "Software"
    int JpegQuality = 90; // 1..100, 4:4:4 chroma

    bool operator==(const SettingsValues &) const = default;
};
