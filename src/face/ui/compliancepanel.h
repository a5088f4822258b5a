#pragma once

#include "face/compliance.h"

#include <QDockWidget>

class QLabel;
class QTableWidget;
class QTimer;

// "Passbild-Prüfung": a dockable panel with one row per check (coloured
// mark, check, measured value, hint). It keeps a reduced copy of the photo,
// made once per photo, and re-evaluates on the copy whenever the overlay,
// the zones or the face change. Bursts of changes (a drag reports every
// mouse move) are gathered into one evaluation on the next turn of the event
// loop, so the rows follow a drag without falling behind it.
class CompliancePanel : public QDockWidget
{
    Q_OBJECT
public:
    explicit CompliancePanel(QWidget *parent = nullptr);

    // The photo (layer 0): the reduced copy is made here, once. A null image
    // empties the panel's measures. The face is kept while the photo keeps
    // its size (a colour correction) and forgotten when the size changes (a
    // turn); a newly opened photo forgets it with setFace(FaceFind()).
    void setPhoto(const QImage &photo);
    // The template's frame in photo pixels.
    void setOverlay(const QRectF &overlay);
    // The template's head zones; nothing when they are not known (a damaged
    // ".zones" file): the rows measured against them show that.
    void setZones(const std::optional<TemplateZones> &zones);
    // What the template's office publishes (TemplateRules): the head height
    // in tenths of a millimetre (0: none) and the accepted backgrounds.
    void setRules(int headMinTenths, int headMaxTenths, const QStringList &background);
    // A German line under the rows (the placement's problem: no face, two
    // faces, a rule the placed frame misses); empty hides it.
    void setPlacementProblem(const QString &text);
    [[nodiscard]] QString placementProblem() const;
    // The frame's height on paper (mm); 0 shows lengths in % of the frame.
    void setFrameHeightMm(double mm);
    // No overlay (none placed, or a finished sheet): every row unknown.
    void clearOverlay();
    // The view goes on to the sheet made from the checked photo: the rows
    // keep that photo's verdicts, say that they are the photo's before the
    // cut, and stay until releaseSheet (a new photo).
    void holdForSheet();
    void releaseSheet();
    [[nodiscard]] bool isHeldForSheet() const { return m_held; }

    [[nodiscard]] const QList<Compliance::Check> &checks() const { return m_checks; }
    [[nodiscard]] QTableWidget *table() const { return m_table; }
    // Runs a pending evaluation now (tests, and callers that need the rows).
    void evaluateNow();

public Q_SLOTS:
    // A found face (photo pixels); a FaceFind with found == false forgets it.
    void setFace(const FaceFind &face);

Q_SIGNALS:
    void evaluated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    void showChecks();
    void layoutColumns();

    QTableWidget *m_table = nullptr;
    QLabel *m_heldNote = nullptr;
    QLabel *m_problem = nullptr;
    bool m_held = false;
    QTimer *m_timer = nullptr;
    QTimer *m_rowsTimer = nullptr;
    Compliance::Input m_input;
    bool m_hasOverlay = false;
    QList<Compliance::Check> m_checks;
};
