// The group "Druckbogen" on the page "Optionen": photo paper, its margins,
// the photos on it and the cut marks. It edits the paper model and follows
// its changes; the model's owner stores it.
#include "teinstellungenfm.h"

#include "settings/papermodel.h"
#include "settings/settingsmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include <QHBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

using StoredSettings::Choices;

namespace {

// Hands back the pointer it was given, with its concrete type, so a control can be created, named
// and assigned in one expression.
template <typename W> W *paperNamed(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// A length in tenths of a millimetre, shown and typed in millimetres.
QDoubleSpinBox *tenthsBox(QWidget *parent, const QString &name, int minTenths, int maxTenths)
{
    auto *box = paperNamed(new QDoubleSpinBox(parent), name);
    box->setDecimals(1);
    box->setSingleStep(1.0);
    // Dividing by 10.0 keeps the tenth: a minimum of 1 becomes 0.1 mm, where integer division
    // would give 0.
    box->setRange(minTenths / 10.0, maxTenths / 10.0);
    box->setSuffix(QStringLiteral(" mm"));
    box->setAlignment(Qt::AlignRight);
    return box;
}

// Whole tenths, halves away from zero (the box holds one decimal).
int tenthsOf(double mm) { return int(std::lround(mm * 10.0)); }

// Compares in whole tenths and leaves a box alone that already holds the value. setValue rewrites
// the text even for an equal number, so without the test a refresh during typing would turn "12"
// into the full one-decimal form under the user's cursor.
void showTenths(QDoubleSpinBox *box, int tenths)
{
    if (tenthsOf(box->value()) != tenths)
        box->setValue(tenths / 10.0);
}

} // namespace

// Creates the controls and their layout but connects nothing and shows no model values. It has to
// run before bindPaperControls, setPaperModel and showPaper, which use these pointers unchecked.
// The group is only made a child of the page; placing it in the page's layout is left to the
// caller.
void TEinstellungenFm::buildPaperGroup(QWidget *page)
{
    using V = PaperValues;
    PaperGroup =
        paperNamed(new QGroupBox(QStringLiteral("Druckbogen"), page), QStringLiteral("PaperGroup"));
    QGroupBox *g = PaperGroup;
    auto *grid = new QGridLayout(g);
    PaperBox = paperNamed(new QComboBox(g), QStringLiteral("PaperBox"));
    // The own size starts at 1 tenth, so neither side can be entered as zero; margin and gap may
    // be 0.
    PaperWidthEd = tenthsBox(g, QStringLiteral("PaperWidthEd"), 1, V::kMaxPaper);
    PaperHeightEd = tenthsBox(g, QStringLiteral("PaperHeightEd"), 1, V::kMaxPaper);
    PaperWidthEd->setToolTip(QStringLiteral("Breite des eigenen Papiers (hochkant)"));
    PaperHeightEd->setToolTip(QStringLiteral("Höhe des eigenen Papiers (hochkant)"));
    PaperMarginEd = tenthsBox(g, QStringLiteral("PaperMarginEd"), 0, V::kMaxMargin);
    PaperMarginEd->setToolTip(QStringLiteral("Rand rundum; beim Druck über ein Druckprofil "
                                             "mindestens der Rand, den der Drucker nicht "
                                             "bedrucken kann"));
    PaperGapEd = tenthsBox(g, QStringLiteral("PaperGapEd"), 0, V::kMaxGap);
    PaperCountEd = paperNamed(new QSpinBox(g), QStringLiteral("PaperCountEd"));
    PaperCountEd->setRange(0, V::kMaxCount);
    // Qt shows this text in place of the minimum, so it stands for 0 only as long as the range
    // starts at 0.
    PaperCountEd->setSpecialValueText(QStringLiteral("so viele wie passen"));
    PaperSecondBox = paperNamed(new QComboBox(g), QStringLiteral("PaperSecondBox"));
    // The width follows the minimum length set below, not the longest entry, so a long template
    // name cannot stretch the group.
    PaperSecondBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    PaperSecondBox->setMinimumContentsLength(8);
    PaperSecondBox->setToolTip(
        QStringLiteral("Eine zweite Schablone füllt den Platz, den die erste frei lässt"));
    PaperSecondCountEd = paperNamed(new QSpinBox(g), QStringLiteral("PaperSecondCountEd"));
    PaperSecondCountEd->setRange(0, V::kMaxCount);
    PaperSecondCountEd->setSpecialValueText(QStringLiteral("so viele wie passen"));
    PaperCutMarks = paperNamed(new QCheckBox(QStringLiteral("Schnittmarken"), g),
                               QStringLiteral("PaperCutMarks"));
    PaperMarkLengthEd =
        tenthsBox(g, QStringLiteral("PaperMarkLengthEd"), V::kMinMarkLength, V::kMaxMarkLength);
    PaperMarkOffsetEd = tenthsBox(g, QStringLiteral("PaperMarkOffsetEd"), 0, V::kMaxMarkOffset);
    PaperMarkOffsetEd->setToolTip(QStringLiteral("Abstand der Marken von der Ecke des Passbilds"));

    // The last cell placed in a row advances the counter. The grid has four columns; the size
    // fields span columns 2 and 3, the mark fields 1 to 3.
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Papier"), g), row, 0);
    grid->addWidget(PaperBox, row, 1);
    auto *size = new QHBoxLayout;
    size->addWidget(PaperWidthEd);
    size->addWidget(new QLabel(QStringLiteral("x"), g));
    size->addWidget(PaperHeightEd);
    grid->addLayout(size, row++, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Rand"), g), row, 0);
    grid->addWidget(PaperMarginEd, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Abstand"), g), row, 2);
    grid->addWidget(PaperGapEd, row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("Anzahl"), g), row, 0);
    grid->addWidget(PaperCountEd, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Zweite Schablone"), g), row, 0);
    grid->addWidget(PaperSecondBox, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Anzahl"), g), row, 2);
    grid->addWidget(PaperSecondCountEd, row++, 3);
    grid->addWidget(PaperCutMarks, row, 0);
    auto *marks = new QHBoxLayout;
    marks->addWidget(new QLabel(QStringLiteral("Länge"), g));
    marks->addWidget(PaperMarkLengthEd);
    marks->addWidget(new QLabel(QStringLiteral("Abstand"), g));
    marks->addWidget(PaperMarkOffsetEd);
    grid->addLayout(marks, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    PaperGroup->setEnabled(false); // until a model is given
}

// Meant to run once, since a second call would connect every control twice. The handlers look up
// m_paper when a signal arrives, so exchanging the model needs no new binding.
void TEinstellungenFm::bindPaperControls()
{
    // Each control changes its own value of the model; nothing is read out
    // of the controls anywhere else.
    const auto edit = [this](auto change) {
        if (m_paper)
            m_paper->update(change);
    };
    // activated comes only from a choice by the user, not from setCurrentIndex. The row is used as
    // an index into papers(), which works because setPaperModel fills the box in that order; the
    // model receives the key, not the row.
    connect(PaperBox, &QComboBox::activated, this, [this, edit](int index) {
        if (m_paper && index >= 0 && index < m_paper->papers().size())
            edit([&](PaperValues &v) { v.paper = m_paper->papers().at(index).key; });
    });
    // Turns millimetres into tenths before applying them, so 12.3 arrives as 123. Spin boxes
    // report while the user types: entering 102 can pass 10, 100 and 1020 tenths to the model one
    // after another.
    const auto length = [this, edit](QDoubleSpinBox *box, auto apply) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [edit, apply](double mm) {
            edit([&](PaperValues &v) { apply(v, tenthsOf(mm)); });
        });
    };
    length(PaperWidthEd, [](PaperValues &v, int t) { v.customSize.setWidth(t); });
    length(PaperHeightEd, [](PaperValues &v, int t) { v.customSize.setHeight(t); });
    length(PaperMarginEd, [](PaperValues &v, int t) { v.margin = t; });
    length(PaperGapEd, [](PaperValues &v, int t) { v.gap = t; });
    length(PaperMarkLengthEd, [](PaperValues &v, int t) { v.markLength = t; });
    length(PaperMarkOffsetEd, [](PaperValues &v, int t) { v.markOffset = t; });
    connect(PaperCountEd, &QSpinBox::valueChanged, this,
            [edit](int n) { edit([n](PaperValues &v) { v.count = n; }); });
    connect(PaperSecondCountEd, &QSpinBox::valueChanged, this,
            [edit](int n) { edit([n](PaperValues &v) { v.secondCount = n; }); });
    // An empty name means no second template; otherwise the model gets the entry's text, which
    // stays valid when the list is refilled in another order.
    connect(PaperSecondBox, &QComboBox::activated, this, [this, edit](int index) {
        // Entry 0 is "keine".
        const QString name = index > 0 ? PaperSecondBox->itemText(index) : QString();
        edit([&name](PaperValues &v) { v.secondTemplate = name; });
    });
    connect(PaperCutMarks, &QCheckBox::toggled, this,
            [edit](bool on) { edit([on](PaperValues &v) { v.cutMarks = on; }); });
}

// The model is not owned: it must stay alive until it is replaced here or nullptr is passed. With
// nullptr the paper list is emptied and the group disabled.
void TEinstellungenFm::setPaperModel(PaperModel *model)
{
    // Otherwise the previous model would still trigger showPaper, and setting the same model again
    // would connect it twice.
    if (m_paper)
        disconnect(m_paper, nullptr, this, nullptr);
    m_paper = model;
    PaperGroup->setEnabled(model != nullptr);
    {
        const QSignalBlocker quiet(PaperBox);
        PaperBox->clear();
        if (model)
            for (const PaperChoice &c : model->papers())
                PaperBox->addItem(c.label);
    }
    if (model)
        connect(model, &PaperModel::changed, this, &TEinstellungenFm::showPaper);
    showPaperTemplates(); // ends by showing the paper
}

// Refilling loses the selection, so showPaper must follow to find the stored name in the new list.
// Without a model the box stays on its first entry.
void TEinstellungenFm::showPaperTemplates()
{
    {
        const QSignalBlocker quiet(PaperSecondBox);
        PaperSecondBox->clear();
        PaperSecondBox->addItem(QStringLiteral("keine"));
        PaperSecondBox->addItems(m_settings.choices(Choices::Templates));
    }
    showPaper();
}

void TEinstellungenFm::showPaper()
{
    // Without a model the other controls keep what they last showed.
    if (!m_paper)
        return;
    const PaperValues &v = m_paper->values();
    // The program sets them: no edit goes back into the model.
    const QList<QWidget *> controls{PaperBox,          PaperWidthEd,       PaperHeightEd,
                                    PaperMarginEd,     PaperGapEd,         PaperCountEd,
                                    PaperSecondBox,    PaperSecondCountEd, PaperCutMarks,
                                    PaperMarkLengthEd, PaperMarkOffsetEd};
    // The blockers live until the function returns. Without them each setter could send its value
    // back, including one a box had clamped to its range, and overwrite the stored setting.
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    for (QWidget *w : controls)
        quiet.push_back(std::make_unique<QSignalBlocker>(w));

    // A negative index leaves the box without a selection and the size fields locked.
    const int paper = m_paper->paperIndex();
    PaperBox->setCurrentIndex(paper);
    const bool custom = paper >= 0 && m_paper->papers().at(paper).custom;
    PaperWidthEd->setEnabled(custom);
    PaperHeightEd->setEnabled(custom);
    // Filled in for listed papers too, so the own size is visible though not editable.
    showTenths(PaperWidthEd, v.customSize.width());
    showTenths(PaperHeightEd, v.customSize.height());
    showTenths(PaperMarginEd, v.margin);
    showTenths(PaperGapEd, v.gap);
    PaperCountEd->setValue(v.count);
    // A template the list no longer has: nothing shown, the setting stays.
    PaperSecondBox->setCurrentIndex(
        v.secondTemplate.isEmpty()
            ? 0
            : PaperSecondBox->findText(v.secondTemplate, Qt::MatchFixedString));
    PaperSecondCountEd->setValue(v.secondCount);
    // Goes by the stored name, not the selected row, so the count stays editable even when the
    // template is no longer listed.
    PaperSecondCountEd->setEnabled(!v.secondTemplate.isEmpty());
    PaperCutMarks->setChecked(v.cutMarks);
    showTenths(PaperMarkLengthEd, v.markLength);
    showTenths(PaperMarkOffsetEd, v.markOffset);
    // Switching the marks off only locks their fields; length and offset keep their values.
    PaperMarkLengthEd->setEnabled(v.cutMarks);
    PaperMarkOffsetEd->setEnabled(v.cutMarks);
}
