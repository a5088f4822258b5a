#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

// What the user chose for photo paper ("Druckbogen"). Kept in the section
// [Druckbogen] of "pkx.ini", apart from the settings profiles, so that the
// profiles stay as they are. Lengths in tenths of a millimetre.
struct PaperValues
{
    bool enabled = false;                    // paper instead of the image count
    QString paper = QStringLiteral("10x15"); // key of a paper, or the custom one's
    QSize customSize = QSize(1000, 1500);    // portrait
    int margin = 30;                         // all round, without a printer profile
    int gap = 20;
    int count = 0;          // photos of the template; 0 = as many as fit
    QString secondTemplate; // name in the template list; empty = none
    int secondCount = 0;    // its photos; 0 = as many as fit in what is left
    bool cutMarks = true;
    int markLength = 40;
    int markOffset = 10; // clear of the photo's corner

    // The ranges the window offers and a stored value must lie in.
    static constexpr int kMaxPaper = 20000;
    static constexpr int kMaxMargin = 1000;
    static constexpr int kMaxGap = 1000;
    static constexpr int kMaxCount = 999;
    static constexpr int kMinMarkLength = 10;
    static constexpr int kMaxMarkLength = 200;
    static constexpr int kMaxMarkOffset = 100;

    friend bool operator==(const PaperValues &, const PaperValues &) = default;
};

// A paper the user can choose.
struct PaperChoice
{
    QString key;         // stored, and given to the batch ("10x15")
    QString label;       // shown ("10 x 15 cm")
    bool custom = false; // the user's own size (customSize)
};

// The paper settings the program works with: the settings window and the
// main window's switch and paper box edit them and follow changed(); the
// paper store reads and writes them.
class PaperModel : public QObject
{
    Q_OBJECT
public:
    explicit PaperModel(QList<PaperChoice> papers = {}, QObject *parent = nullptr)
        : QObject(parent), m_papers(std::move(papers))
    {
    }

    [[nodiscard]] const PaperValues &values() const { return m_values; }
    // Emits changed() when any value differs.
    void setValues(const PaperValues &values)
    {
        if (values == m_values)
            return;
        m_values = values;
        Q_EMIT changed();
    }
    template <typename F> void update(F &&change)
    {
        PaperValues v = m_values;
        change(v);
        setValues(v);
    }

    // The papers offered, in the order shown.
    [[nodiscard]] const QList<PaperChoice> &papers() const { return m_papers; }
    // Position of key among papers() (letter case ignored); -1 when none.
    [[nodiscard]] int paperIndex(const QString &key) const;
    [[nodiscard]] int paperIndex() const { return paperIndex(m_values.paper); }

Q_SIGNALS:
    void changed();

private:
    QList<PaperChoice> m_papers;
    PaperValues m_values;
};

// The section [Druckbogen] of "pkx.ini" and the paper model.
namespace PaperStore {

inline const QString kSection = QStringLiteral("Druckbogen");

// Sets the model to what the file holds; values missing or out of range
// (a paper the model does not offer, too) keep what the model has.
void restore(PaperModel &model, const QString &iniPath);
// Writes the model's values; the file's other sections stay. False with a
// German reason in *why when the file could not be written.
bool store(const PaperModel &model, const QString &iniPath, QString *why);

} // namespace PaperStore
