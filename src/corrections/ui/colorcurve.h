#pragma once

#include "corrections/curves.h"

#include <QPoint>
#include <QWidget>

#include <optional>

// The curve control of the gradation window: shows and edits the four
// curves of a curve set, one channel at a time. Behind the curve the
// histogram of the source for the shown channel, the diagonal as a guide
// and sight lines through the mouse; points as red squares. A left press
// selects, adds or sets a point, dragging moves it, a right press removes
// it (the editing rules are Curves::pressAt, dragPoint and removeAt); what
// the rules refuse is answered with the system's beep.
class ColorCurve : public QWidget
{
    Q_OBJECT
public:
    explicit ColorCurve(QWidget *parent = nullptr);

    [[nodiscard]] int channel() const { return m_channel; }
    void setChannel(int channel); // 0..3, see Curves::Channel
    [[nodiscard]] const Curves::CurveSet &curves() const { return m_curves; }
    // Replaces all four curves (they must be valid) and reports the change.
    void setCurves(const Curves::CurveSet &curves);
    void resetChannel(); // the shown channel's curve becomes neutral
    void resetAll();     // all four curves become neutral
    // The histograms behind the curves, from the source picture (32 bits).
    void setSource(const QImage &source);
    void clearSource();

    [[nodiscard]] bool pointsFilled() const { return m_pointsFilled; }
    void setPointsFilled(bool filled);
    [[nodiscard]] int selectedPoint() const { return m_selected; }
    // How often the control has beeped (for tests).
    [[nodiscard]] int beepCount() const { return m_beeps; }

    // Mapping between widget pixels and curve units (input left to right,
    // output bottom to top, both 0..255) inside the margin.
    [[nodiscard]] QRectF plotRect() const;
    [[nodiscard]] QPointF toWidget(int input, int output) const;
    [[nodiscard]] QPoint toCurve(QPointF widgetPos) const;

    [[nodiscard]] QSize sizeHint() const override { return {300, 300}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {140, 140}; }

Q_SIGNALS:
    // After every change of the curve set: while a point is dragged, when a
    // point is added or removed, on a reset and when curves are set.
    void curvesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refuse();
    [[nodiscard]] Curves::Curve &shown() { return m_curves.channels[size_t(m_channel)]; }

    Curves::CurveSet m_curves = Curves::CurveSet::neutral();
    std::array<Curves::Histogram, Curves::kChannelCount> m_histograms{};
    int m_channel = Curves::Composite;
    int m_selected = -1;
    bool m_dragging = false;
    bool m_pointsFilled = true;
    int m_beeps = 0;
    std::optional<QPointF> m_mouse; // for the sight lines
};
