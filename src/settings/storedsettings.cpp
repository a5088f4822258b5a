#include "storedsettings.h"

#include "platform/imagecount.h"
#include "propertiesstore.h"
#include "settingsmodel.h"

namespace StoredSettings {

const QList<Field> &fields()
{
    using S = SettingsValues;
    const QString checked = QStringLiteral("Checked");
    const QString text = QStringLiteral("Text");
    const QString index = QStringLiteral("ItemIndex");
    static const QList<Field> table{
        {QStringLiteral("AutoWhiteBalance"), checked, Kind::Checked, &S::AutoWhiteBalance},
        {QStringLiteral("FileNameEd"), text, Kind::Text, &S::FileNameEd},
        {QStringLiteral("FileTypCombo"),
         index,
         Kind::ItemIndex,
         &S::FileTypCombo,
         Choices::None,
         {QStringLiteral("JPG"), QStringLiteral("JP2")}},
        {QStringLiteral("FileVarCombo"),
         index,
         Kind::ItemIndex,
         &S::FileVarCombo,
         Choices::None,
         {QStringLiteral("LEER"), QStringLiteral("DATUM"), QStringLiteral("UID"),
          QStringLiteral("Zufall 8 Zeichen"), QStringLiteral("Zufall 6 Zeichen"),
          QStringLiteral("Zufall 4 Zeichen")}},
        {QStringLiteral("FrameSize"), text, Kind::Text, &S::FrameSize},
        {QStringLiteral("ImageAutoSave"), checked, Kind::Checked, &S::ImageAutoSave},
        {QStringLiteral("ImageAutoSave2"), checked, Kind::Checked, &S::ImageAutoSave2},
        {QStringLiteral("ImageCount"), index, Kind::ItemIndex, &S::ImageCount, Choices::None,
         imageCountLabels()},
        {QStringLiteral("ImageSaveDir"), text, Kind::Text, &S::ImageSaveDir},
        {QStringLiteral("ImgAutoRotate"), checked, Kind::Option, &S::ImgAutoRotate},
        {QStringLiteral("ImgRotateLeft"), checked, Kind::Option, &S::ImgRotateLeft},
        {QStringLiteral("ImgRotateRight"), checked, Kind::Option, &S::ImgRotateRight},
        {QStringLiteral("PrintAfterCrop"), checked, Kind::Checked, &S::PrintAfterCrop},
        {QStringLiteral("PrintProfileBox"), index, Kind::ListIndex, &S::PrintProfileBoxIndex,
         Choices::PrintProfiles},
        {QStringLiteral("PrintProfileBox"), text, Kind::ListText, &S::PrintProfileBoxText,
         Choices::PrintProfiles},
        {QStringLiteral("RotateBeforeTileImg"), checked, Kind::Checked, &S::RotateBeforeTileImg},
        {QStringLiteral("ScaleImageCk"), checked, Kind::Checked, &S::ScaleImageCk},
        {QStringLiteral("SchabloneBox"), index, Kind::ListIndex, &S::SchabloneBoxIndex,
         Choices::Templates},
        {QStringLiteral("SchabloneBox"), text, Kind::ListText, &S::SchabloneBoxText,
         Choices::Templates},
        {QStringLiteral("ShowBlackWhite"), checked, Kind::Checked, &S::ShowBlackWhite},
        {QStringLiteral("ShowGradation"), checked, Kind::Checked, &S::ShowGradation},
        {QStringLiteral("ShowRotate"), checked, Kind::Checked, &S::ShowRotate},
        {QStringLiteral("WhiteBalancePipette"), checked, Kind::Checked, &S::WhiteBalancePipette},
    };
    return table;
}

ListMembers listMembers(Choices choices)
{
    using S = SettingsValues;
    if (choices == Choices::Templates)
        return {&S::SchabloneBoxIndex, &S::SchabloneBoxText, &S::SchabloneBoxKept};
    Q_ASSERT(choices == Choices::PrintProfiles);
    return {&S::PrintProfileBoxIndex, &S::PrintProfileBoxText, &S::PrintProfileBoxKept};
}

QVariant storedValue(const SettingsValues &values, const Field &field)
{
    switch (field.kind) {
    case Kind::Checked:
    case Kind::Option:
        return values.*std::get<bool SettingsValues::*>(field.member);
    case Kind::Text:
        return values.*std::get<QString SettingsValues::*>(field.member);
    case Kind::ItemIndex:
        return values.*std::get<int SettingsValues::*>(field.member);
    case Kind::ListIndex: {
        const ListMembers m = listMembers(field.choices);
        return (values.*m.kept).index.value_or(values.*m.index);
    }
    case Kind::ListText: {
        const ListMembers m = listMembers(field.choices);
        return (values.*m.kept).text.value_or(values.*m.text);
    }
    }
    return {};
}

namespace {

void selectListIndex(SettingsValues &values, const ListMembers &m, int index,
                     const QStringList &names)
{
    KeptChoice &kept = values.*m.kept;
    kept = {};
    if (index >= -1 && index < names.size()) {
        values.*m.index = index;
        values.*m.text = index >= 0 ? names.at(index) : QString();
    } else {
        kept.index = index;
    }
}

void selectListText(SettingsValues &values, const ListMembers &m, const QString &text,
                    const QStringList &names)
{
    KeptChoice &kept = values.*m.kept;
    if (text.isEmpty()) {
        kept.text.reset();
        if (!kept.index)
            return;
        // An index the list lacks, without a name: nothing to select.
        values.*m.index = -1;
        (values.*m.text).clear();
        return;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            values.*m.index = int(i);
            values.*m.text = names.at(i);
            kept = {};
            return;
        }
    }
    // The entry no longer (or not yet) exists: select nothing rather than
    // whatever now sits at the stored index, and keep the stored pair.
    if (!kept.index)
        kept.index = values.*m.index;
    kept.text = text;
    values.*m.index = -1;
    (values.*m.text).clear();
}

} // namespace

void restoreValue(SettingsValues &values, const Field &field, const QVariant &value,
                  const QStringList &names)
{
    switch (field.kind) {
    case Kind::Checked:
    case Kind::Option:
        values.*std::get<bool SettingsValues::*>(field.member) = value.toBool();
        break;
    case Kind::Text:
        values.*std::get<QString SettingsValues::*>(field.member) = value.toString();
        break;
    case Kind::ItemIndex: {
        // A fixed list cannot show an index it lacks; the current one stays.
        const int index = value.toInt();
        if (index >= -1 && index < field.items.size())
            values.*std::get<int SettingsValues::*>(field.member) = index;
        break;
    }
    case Kind::ListIndex:
        selectListIndex(values, listMembers(field.choices), value.toInt(), names);
        break;
    case Kind::ListText:
        selectListText(values, listMembers(field.choices), value.toString(), names);
        break;
    }
}

void bindValues(PropertiesStore &store, SettingsValues &values,
                std::function<QStringList(Choices)> names)
{
    for (const Field &field : fields()) {
        store.addProperty(
            {field.control, field.key, [&values, &field] { return storedValue(values, field); },
             [&values, &field, names](const QVariant &v) {
                 SettingsValues next = values;
                 restoreValue(next, field, v,
                              names && field.choices != Choices::None ? names(field.choices)
                                                                      : QStringList());
                 values = SettingsModel::ruled(values, std::move(next));
             }});
    }
}

} // namespace StoredSettings
