#include "storedsettings.h"

#include "propertiesstore.h"
#include "settingsvalues.h"

namespace StoredSettings {

const QList<Control> &controls()
{
    static const QList<Control> list{
        {QStringLiteral("AutoWhiteBalance"), Kind::Checked},
        {QStringLiteral("FileNameEd"), Kind::Text},
        {QStringLiteral("FileTypCombo"), Kind::ItemIndex},
        {QStringLiteral("FileVarCombo"), Kind::ItemIndex},
        {QStringLiteral("FrameSize"), Kind::Text},
        {QStringLiteral("ImageAutoSave"), Kind::Checked},
        {QStringLiteral("ImageAutoSave2"), Kind::Checked},
        {QStringLiteral("ImageCount"), Kind::ItemIndex},
        {QStringLiteral("ImageSaveDir"), Kind::Text},
        {QStringLiteral("ImgAutoRotate"), Kind::Checked},
        {QStringLiteral("ImgRotateLeft"), Kind::Checked},
        {QStringLiteral("ImgRotateRight"), Kind::Checked},
        {QStringLiteral("PrintAfterCrop"), Kind::Checked},
        {QStringLiteral("PrintProfileBox"), Kind::ListAndText},
        {QStringLiteral("RotateBeforeTileImg"), Kind::Checked},
        {QStringLiteral("ScaleImageCk"), Kind::Checked},
        {QStringLiteral("SchabloneBox"), Kind::ListAndText},
        {QStringLiteral("ShowBlackWhite"), Kind::Checked},
        {QStringLiteral("ShowGradation"), Kind::Checked},
        {QStringLiteral("ShowRotate"), Kind::Checked},
        {QStringLiteral("WhiteBalancePipette"), Kind::Checked},
    };
    return list;
}

namespace {

template <typename T>
void bindField(PropertiesStore &store, const QString &component, const QString &property, T &field)
{
    store.addProperty({component, property, [&field] { return QVariant::fromValue(field); },
                       [&field](const QVariant &v) { field = v.value<T>(); }});
}

} // namespace

void bindValues(PropertiesStore &store, SettingsValues &v)
{
    const QString checked = QStringLiteral("Checked");
    const QString text = QStringLiteral("Text");
    const QString index = QStringLiteral("ItemIndex");
    bindField(store, QStringLiteral("AutoWhiteBalance"), checked, v.AutoWhiteBalance);
    bindField(store, QStringLiteral("FileNameEd"), text, v.FileNameEd);
    bindField(store, QStringLiteral("FileTypCombo"), index, v.FileTypCombo);
    bindField(store, QStringLiteral("FileVarCombo"), index, v.FileVarCombo);
    bindField(store, QStringLiteral("FrameSize"), text, v.FrameSize);
    bindField(store, QStringLiteral("ImageAutoSave"), checked, v.ImageAutoSave);
    bindField(store, QStringLiteral("ImageAutoSave2"), checked, v.ImageAutoSave2);
    bindField(store, QStringLiteral("ImageCount"), index, v.ImageCount);
    bindField(store, QStringLiteral("ImageSaveDir"), text, v.ImageSaveDir);
    bindField(store, QStringLiteral("ImgAutoRotate"), checked, v.ImgAutoRotate);
    bindField(store, QStringLiteral("ImgRotateLeft"), checked, v.ImgRotateLeft);
    bindField(store, QStringLiteral("ImgRotateRight"), checked, v.ImgRotateRight);
    bindField(store, QStringLiteral("PrintAfterCrop"), checked, v.PrintAfterCrop);
    bindField(store, QStringLiteral("PrintProfileBox"), index, v.PrintProfileBoxIndex);
    bindField(store, QStringLiteral("PrintProfileBox"), text, v.PrintProfileBoxText);
    bindField(store, QStringLiteral("RotateBeforeTileImg"), checked, v.RotateBeforeTileImg);
    bindField(store, QStringLiteral("ScaleImageCk"), checked, v.ScaleImageCk);
    bindField(store, QStringLiteral("SchabloneBox"), index, v.SchabloneBoxIndex);
    bindField(store, QStringLiteral("SchabloneBox"), text, v.SchabloneBoxText);
    bindField(store, QStringLiteral("ShowBlackWhite"), checked, v.ShowBlackWhite);
    bindField(store, QStringLiteral("ShowGradation"), checked, v.ShowGradation);
    bindField(store, QStringLiteral("ShowRotate"), checked, v.ShowRotate);
    bindField(store, QStringLiteral("WhiteBalancePipette"), checked, v.WhiteBalancePipette);
}

} // namespace StoredSettings
