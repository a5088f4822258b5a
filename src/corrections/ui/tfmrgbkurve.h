#pragma once

#include "corrections/curves.h"

#include <QDialog>
#include <QImage>

class ColorCurve;
class CurvePresets;
class DialogService;
class LayerStack;
class QComboBox;
class QListWidget;
class QPushButton;

// "RGB Kurve": the gradation curves of the photo with a live preview on the
// photo itself, and the stored presets. Created once and reused. While the
// window is open the photo of the view shows the source through the current
// curves after every change; the source is kept so that nothing is lost
// between changes.
class TfmRGBKurve : public QDialog
{
    Q_OBJECT
public:
    TfmRGBKurve(CurvePresets &presets, DialogService &dialogs, QWidget *parent = nullptr);

    // Opens the window modally on the photo (layer 0) of `PrevImage`, starting
    // from neutral curves. Returns QDialog::Accepted (the photo keeps the
    // curves) or QDialog::Rejected (the photo shows the source again; the
    // caller restores it from its undo entry).
    int ShowEx(LayerStack &PrevImage);

    ColorCurve *IEColorCurve = nullptr;
    QComboBox *cbChannel = nullptr;     // "RGB", "Red", "Green", "Blue"
    QPushButton *btnReset = nullptr;    // "Kanal zurücksetzen"
    QPushButton *btnResetAll = nullptr; // "Alles zurücksetzen"
    QListWidget *cbPreset2 = nullptr;   // the presets
    QPushButton *btnAdd = nullptr;      // "Neu"
    QPushButton *btnUpdate = nullptr;   // "Update"
    QPushButton *btnDelete = nullptr;   // "Löschen"
    QPushButton *btnOk = nullptr;       // "Ok"
    QPushButton *btnCancel = nullptr;   // "Cancel"

    void cbChannelChange();
    void btnResetClick();
    void btnResetAllClick();
    void cbPreset2Click();
    void btnAddClick();
    void btnUpdateClick();
    void btnDeleteClick();
    void btnOkClick();
    void btnCancelClick();

    // Esc and closing the window count as "Cancel".
    void reject() override;

private:
    void FormCreate();
    void refreshPreview();
    [[nodiscard]] QString selectedPreset() const;

    CurvePresets &m_presets;
    DialogService &m_dialogs;
    LayerStack *m_view = nullptr; // the preview while the window is open
    QImage m_source;              // the photo as it was when the window opened
};
