#pragma once

#include "corrections/coloradjust.h"

#include <QDialog>
#include <QImage>

class CorrectionService;
class LayerStack;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

// "Farben anpassen": four pages (contrast with brightness, HSL, RGB,
// equalisation), the source and the live result side by side, OK and
// Cancel, a reset to neutral values and the "Lock Preview" box (checked:
// the result follows every change). Resizable, 800 x 800 px at first.
// The preview and, on OK, the photo go through the same adjustment function.
class ColorAdjustDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ColorAdjustDialog(QWidget *parent = nullptr);

    // Shows `photo` and returns all pages to neutral. The equalisation table
    // is taken from the full photo, so preview and result agree.
    void setSource(const QImage &photo);
    [[nodiscard]] ColorAdjustParams params() const;
    void setParams(const ColorAdjustParams &params);
    [[nodiscard]] const ColorTools::ChannelTables &equalizeTables() const { return m_equalize; }
    // The previews as shown (for tests).
    [[nodiscard]] QImage sourcePreview() const { return m_preview; }
    [[nodiscard]] QImage resultPreview() const { return m_result; }

    // Runs the window on the photo of `view`; OK applies the adjustment with
    // one undo entry, Cancel leaves the photo alone. True when applied.
    bool execute(LayerStack &view, const CorrectionService &service);

    QTabWidget *pages = nullptr;
    QCheckBox *chkLockPreview = nullptr;
    QPushButton *btnReset = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // The controls, one per value (slider and spin box move together).
    struct ValueControl
    {
        QSlider *slider = nullptr;
        QSpinBox *spin = nullptr;
    };
    ValueControl contrast, brightness, hue, saturation, luminosity, red, green, blue;
    QCheckBox *chkEqualize = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeValueRow(QWidget *page, const QString &caption, int min, int max, ValueControl &c);
    void refreshPreview();
    void showPreviews();

    QImage m_preview; // the photo scaled down for the preview
    QImage m_result;
    ColorTools::ChannelTables m_equalize = ColorTools::ChannelTables::identity();
    QLabel *m_sourceLabel = nullptr;
    QLabel *m_resultLabel = nullptr;
    bool m_settingValues = false;
};
