#pragma once

#include <QDialog>

class CorrectionService;
class LayerStack;
class QPushButton;
class RotatePreview;

// "Bild drehen": the user turns a small copy of the photo with the mouse;
// on "Übernehmen" the photo is turned by the same angle. Created once and
// reused; keeps nothing between uses.
class TfmRotateDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TfmRotateDlg(QWidget *parent = nullptr);

    // Runs the window for the photo (layer 0) of `view`: the preview gets a
    // bicubic copy 300 px on its longer side at transparency 230; on OK the
    // photo is turned by the preview's angle (bicubic, enlarged canvas, white
    // corners). The preview is emptied again in every case. True when the
    // photo was turned. Records no undo entry (the command does). Throws
    // PortrikaError when the turned photo does not fit into memory (the
    // photo stays as it was).
    bool RotateImage(LayerStack &view, const CorrectionService &service);

    RotatePreview *PrevImageEnView = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void FormCreate();
};
