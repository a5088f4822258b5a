// The template picker.
#include "scripteddialogs.h"
#include "template/ui/tschablonefm.h"
#include "testenv.h"

#include "template/templategroups.h"
#include "template/templateinfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

QString shippedDir() { return binaryDir() + QStringLiteral("/src/Schablonen"); }

// The shipped template list, read as the program reads it.
QStringList shippedListLines()
{
    QFile f(shippedDir() + QStringLiteral("/MaskList.pkx"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The texts of the rows the list shows, headings included, top to bottom.
QStringList visibleRows(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            rows << list->item(i)->text();
    return rows;
}

} // namespace

class TestSchabloneFm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layout();
    void standardTemplateConfirmsItself();
    void autoTurnRight();
    void noCloseWithoutSelection();
    void doubleClickConfirms();
    void escapeWithSelectionMeansNoTemplate();
    void emptyListGoesOnWithoutTemplate();
    void rotateTags();
    void enterConfirmsFocusedRow_data();
    void enterConfirmsFocusedRow();
    void wholeNameAndDescriptionAsToolTip();
    void growsForLongNames();
    void toolTipsFromTemplateFolder();
    void chooseForOpenPhoto();
    void rowLooksChosenOnlyWhenChosen();
    void groupsOfShippedTemplates_data();
    void groupsOfShippedTemplates();
    void searchShowsMatchingTemplates_data();
    void searchShowsMatchingTemplates();
    void choosingGivesTheListIndex();
    void typingSearchesAndEnterTakesTheOnlyMatch();

private:
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // What the settings tell the picker when it opens (standard template and
    // turn after opening); the program takes it from its settings model.
    PickerStart m_start;
    std::unique_ptr<TSchabloneFm> m_fm;
    QList<int> m_angles;
};

void TestSchabloneFm::init()
{
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_start = PickerStart{};
    m_fm = std::make_unique<TSchabloneFm>();
    m_fm->StartOptions = [this] { return m_start; };
    m_fm->setTemplateNames(
        {QStringLiteral("Pass"), QStringLiteral("Visum"), QStringLiteral("USA")});
    m_angles.clear();
    connect(m_fm.get(), &TSchabloneFm::OnRotateImage, this,
            [this](int angle) { m_angles << angle; });
}

void TestSchabloneFm::cleanup()
{
    m_fm.reset();
    m_dialogs.reset();
}

void TestSchabloneFm::layout()
{
    m_fm->show();
    QCOMPARE(m_fm->size(), QSize(272, 263));
    QVERIFY(m_fm->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_fm->windowTitle(), QStringLiteral("Schablonen"));
    QCOMPARE(m_fm->lbSchablonen->visualItemRect(m_fm->lbSchablonen->item(1)).height(), 17);
    QCOMPARE(m_fm->btnRotateLeft->size(), QSize(41, 25));
    QCOMPARE(m_fm->btnRotateLeft->toolTip(), QStringLiteral("Nach Links drehen"));
    QCOMPARE(m_fm->btnRotateRight->toolTip(), QStringLiteral("Nach rechts drehen"));
    QCOMPARE(m_fm->btnRotateRight->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_fm->btnOk->text(), QStringLiteral("Ok"));
    QCOMPARE(m_fm->btnOk->size(), QSize(75, 25));
    QCOMPARE(m_fm->btnOk->toolTip(), QStringLiteral("Schablone übernehmen"));
    QCOMPARE(m_fm->Timer->interval(), 500);
    // The buttons sit left and right below the list.
    QVERIFY(m_fm->btnRotateLeft->x() < m_fm->btnRotateRight->x());
    QVERIFY(m_fm->btnOk->x() > m_fm->btnRotateRight->x());
    QVERIFY(m_fm->btnOk->y() > m_fm->lbSchablonen->geometry().bottom());
    m_fm->hide();
}

void TestSchabloneFm::standardTemplateConfirmsItself()
{
    m_start.itemIndex = 1;
    m_start.turnLeft = true;
    QCOMPARE(m_fm->exec(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 1);
    QCOMPARE(m_angles, QList<int>{90}); // turned before confirming
    QVERIFY(!m_fm->Timer->isActive());
}

void TestSchabloneFm::autoTurnRight()
{
    m_start.turnRight = true;
    m_start.itemIndex = 2;
    QCOMPARE(m_fm->exec(), QDialog::Accepted);
    QCOMPARE(m_angles, QList<int>{-90});
    QCOMPARE(m_fm->ItemIndex(), 2);
}

void TestSchabloneFm::noCloseWithoutSelection()
{
    m_start.itemIndex = -1;
    m_fm->show();
    QCOMPARE(m_fm->ItemIndex(), -1);
    QVERIFY(!m_fm->Timer->isActive());
    QVERIFY(!m_fm->FormCloseQuery());
    m_fm->btnOk->click();
    QTest::keyClick(m_fm.get(), Qt::Key_Escape);
    m_fm->close();
    QVERIFY(m_fm->isVisible());
    m_fm->setItemIndex(0);
    m_fm->btnOk->click();
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), QDialog::Accepted);
}

void TestSchabloneFm::doubleClickConfirms()
{
    m_fm->show();
    QListWidget *list = m_fm->lbSchablonen;
    const QRect r = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 2);
}

void TestSchabloneFm::escapeWithSelectionMeansNoTemplate()
{
    m_fm->show();
    m_fm->setItemIndex(1);
    QTest::keyClick(m_fm.get(), Qt::Key_Escape);
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), QDialog::Rejected);
}

void TestSchabloneFm::emptyListGoesOnWithoutTemplate()
{
    m_fm->setTemplateNames({});
    m_start.itemIndex = 3; // stale: no such template any more
    QTimer::singleShot(0, m_fm.get(), [this] {
        QCOMPARE(m_fm->ItemIndex(), -1);
        QVERIFY(m_fm->btnOk->toolTip().contains(QStringLiteral("ohne Schablone")));
        m_fm->btnOk->click();
    });
    QCOMPARE(m_fm->exec(), QDialog::Rejected);
}

void TestSchabloneFm::rotateTags()
{
    m_fm->btnRotateLeft->click();
    m_fm->btnRotateRight->click();
    QObject other;
    other.setProperty("tag", 3);
    m_fm->RotateClick(&other);
    QCOMPARE(m_angles, (QList<int>{90, -90}));
}

void TestSchabloneFm::enterConfirmsFocusedRow_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestSchabloneFm::enterConfirmsFocusedRow()
{
    // No standard template: nothing selected, the focus frame on a row.
    QFETCH(int, key);
    m_start.itemIndex = -1;
    m_fm->show();
    QListWidget *list = m_fm->lbSchablonen;
    list->setFocus();
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0),
                                            QItemSelectionModel::NoUpdate);
    QCOMPARE(m_fm->ItemIndex(), -1);
    QTest::keyClick(list, Qt::Key(key));
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 1);
}

void TestSchabloneFm::wholeNameAndDescriptionAsToolTip()
{
    const QString adult = QStringLiteral("Reisepass / Personalausweis 35 x 45 mm (Erwachsene)");
    const QString child = QStringLiteral("Reisepass / Personalausweis 35 x 45 mm (Kinder)");
    const TemplateInfo info{adult, QStringLiteral("ICAO Doc 9303 <Teil 3>"), QStringLiteral("2021"),
                            QString()};
    m_fm->setTemplateNames({adult, child}, {templateToolTip(adult, &info)});
    const QString tip = m_fm->lbSchablonen->item(0)->toolTip();
    QVERIFY(tip.contains(adult));
    QVERIFY(tip.contains(QStringLiteral("ICAO Doc 9303 &lt;Teil 3&gt;"))); // escaped
    QVERIFY(tip.contains(QStringLiteral("2021")));
    // Without a description the whole name is the tip.
    QCOMPARE(m_fm->lbSchablonen->item(1)->toolTip(), child);
}

void TestSchabloneFm::growsForLongNames()
{
    const QString adult = QStringLiteral("Reisepass / Personalausweis 35 x 45 mm (Erwachsene)");
    const QString longer = adult + QStringLiteral(" mit einem noch viel längeren Zusatz");
    m_fm->setTemplateNames({adult, longer, QStringLiteral("USA")});
    m_fm->show();
    QListWidget *list = m_fm->lbSchablonen;
    const QFontMetrics metrics(list->font());
    QVERIFY(m_fm->width() > 272);
    QCOMPARE(m_fm->height(), 263);
    // The longest row fits into the visible part of the list.
    QVERIFY(list->viewport()->width() >= metrics.horizontalAdvance(longer));
    m_fm->hide();

    // Short names keep the designed size.
    m_fm->setTemplateNames({QStringLiteral("Pass")});
    QCOMPARE(m_fm->size(), QSize(272, 263));
}

void TestSchabloneFm::toolTipsFromTemplateFolder()
{
    const QString dir = testEnv().path(QStringLiteral("Schablonen"));
    QFile desc(dir + QStringLiteral("/Schablonen.txt"));
    QVERIFY(desc.open(QIODevice::WriteOnly));
    desc.write("# Kopf\n"
               "template Pass.pkx\n"
               "name Reisepass\n"
               "source Bundesdruckerei, Fotomustertafel\n"
               "date 2021\n"
               "frame 350 450\n"
               "end\n"
               "template Visum.pkx\r\n"
               "source Visakodex der EU\r\n"
               "end\r\n");
    desc.close();
    const QStringList lines = {QStringLiteral("Reisepass 35 x 45=Pass.pkx"),
                               QStringLiteral("Visum=VISUM.PKX"), QStringLiteral("ohne Gleich"),
                               QStringLiteral("Fremd=fremd.pkx")};
    const QStringList tips = templateToolTips(lines, dir);
    QCOMPARE(tips.size(), 4);
    QVERIFY(tips[0].contains(QStringLiteral("Reisepass 35 x 45"))); // the list's name
    QVERIFY(tips[0].contains(QStringLiteral("Bundesdruckerei, Fotomustertafel")));
    QVERIFY(tips[0].contains(QStringLiteral("2021")));
    QVERIFY(tips[1].contains(QStringLiteral("Visakodex der EU")));
    QCOMPARE(tips[2], QString()); // an empty entry has no tip
    QVERIFY(tips[3].contains(QStringLiteral("Fremd")));
    QVERIFY(!tips[3].contains(QStringLiteral("Quelle")));

    // No description at all: the names alone.
    const QStringList bare = templateToolTips(lines, dir + QStringLiteral("/fehlt"));
    QVERIFY(bare[0].contains(QStringLiteral("Reisepass 35 x 45")));
    QVERIFY(!bare[0].contains(QStringLiteral("Quelle")));
}

void TestSchabloneFm::chooseForOpenPhoto()
{
    // The settings would turn the photo and confirm the standard template;
    // for a photo already open neither happens.
    m_start.itemIndex = 0;
    m_start.turnLeft = true;
    QTimer::singleShot(0, m_fm.get(), [this] {
        QCOMPARE(m_fm->ItemIndex(), 2); // the current template
        QVERIFY(!m_fm->Timer->isActive());
        QVERIFY(!m_fm->btnRotateLeft->isVisible());
        m_fm->setItemIndex(1);
        QTest::keyClick(m_fm->lbSchablonen, Qt::Key_Return);
    });
    QCOMPARE(m_fm->ChooseForOpenPhoto(2), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 1);
    QVERIFY(m_angles.isEmpty());

    // Nothing selected: Escape still goes back, and the opening's picker
    // afterwards behaves as before.
    QTimer::singleShot(0, m_fm.get(), [this] {
        QCOMPARE(m_fm->ItemIndex(), -1);
        QTest::keyClick(m_fm.get(), Qt::Key_Escape);
    });
    QCOMPARE(m_fm->ChooseForOpenPhoto(-1), QDialog::Rejected);
    QVERIFY(m_fm->btnRotateLeft->isVisibleTo(m_fm.get()));
    QCOMPARE(m_fm->exec(), QDialog::Accepted); // standard template, turned and confirmed by itself
    QCOMPARE(m_angles, QList<int>{90});
}

void TestSchabloneFm::rowLooksChosenOnlyWhenChosen()
{
    // No standard template: the list has the focus, nothing is chosen, and
    // no row may look chosen.
    m_start.itemIndex = -1;
    QListWidget *list = m_fm->lbSchablonen;
    QTimer::singleShot(0, m_fm.get(), [this, list] {
        [&] {
            QTRY_VERIFY(list->hasFocus());
            QTRY_COMPARE(list->currentItem(), nullptr);
            m_fm->btnOk->click(); // nothing chosen: stays open
            QVERIFY(m_fm->isVisible());
            // The keyboard starts at the first row and chooses what it marks.
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(list->currentRow(), 0);
            QCOMPARE(m_fm->ItemIndex(), 0);
        }();
        if (QTest::currentTestFailed())
            m_fm->setItemIndex(0);
        m_fm->btnOk->click();
    });
    QCOMPARE(m_fm->exec(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 0);
}

void TestSchabloneFm::groupsOfShippedTemplates_data()
{
    QTest::addColumn<int>("index"); // line of the shipped list
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("document");
    // From the description's "group" statements.
    QTest::newRow("adults") << 0 << "Deutschland"
                            << "Reisepass und Personalausweis";
    QTest::newRow("Schengen visa") << 2 << "Deutschland"
                                   << "Visum";
    QTest::newRow("driving licence") << 9 << "Deutschland"
                                     << "Führerschein";
    // From the names.
    QTest::newRow("USA") << 3 << "USA"
                         << "Reisepass";
    QTest::newRow("USA visa") << 11 << "USA"
                              << "Visum / Green Card";
    QTest::newRow("India visa, size in brackets") << 7 << "Indien"
                                                  << "Visum";
    QTest::newRow("Great Britain") << 12 << "Großbritannien"
                                   << "Reisepass";
    QTest::newRow("Switzerland") << 17 << "Schweiz"
                                 << "Pass / Identitätskarte";
    QTest::newRow("Austria") << 18 << "Österreich"
                             << "Reisepass / Personalausweis";
    QTest::newRow("Netherlands, age after the size") << 28 << "Niederlande"
                                                     << "Reisepass / ID";
}

void TestSchabloneFm::groupsOfShippedTemplates()
{
    const QStringList lines = shippedListLines();
    if (lines.isEmpty())
        QSKIP("the generated templates are not built");
    QFETCH(int, index);
    QFETCH(QString, country);
    QFETCH(QString, document);
    const QList<TemplateEntry> entries = templateEntries(lines, shippedDir());
    QCOMPARE(entries.size(), lines.size());
    QCOMPARE(entries.at(index).group.country, country);
    QCOMPARE(entries.at(index).group.document, document);
    // Every shipped template has its country.
    for (const TemplateEntry &e : entries)
        QVERIFY2(e.group.country != kOtherTemplates, qPrintable(e.name));
}

void TestSchabloneFm::searchShowsMatchingTemplates_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("rows"); // shown, headings included

    QTest::newRow("country") << "usa"
                             << QStringList{"USA", "USA Reisepass 2 x 2 in (51 x 51 mm)",
                                            "USA Visum / Green Card 2 x 2 in (51 x 51 mm)"};
    // The country of the first template leads, the others alphabetically.
    QTest::newRow("document") << "Visum"
                              << QStringList{
                                     "Deutschland", "Visum 35 x 45 mm (Schengen)",
                                     "China",       "China Visum 33 x 48 mm",
                                     "Indien",      "Indien Visum 51 x 51 mm (2 x 2 in)",
                                     "Kanada",      "Kanada Visum / Aufenthalt 35 x 45 mm",
                                     "Mexiko",      "Mexiko Visum 31 x 39 mm",
                                     "USA",         "USA Visum / Green Card 2 x 2 in (51 x 51 mm)"};
    QTest::newRow("without umlaut")
        << "turkei" << QStringList{"Türkei", "Türkei Reisepass 50 x 60 mm"};
    QTest::newRow("country from the description and a name's word")
        << "deutschland führerschein" << QStringList{"Deutschland", "Führerschein 35 x 45 mm"};
    QTest::newRow("every word must match")
        << "Osterreich personalausweis"
        << QStringList{"Österreich", "Österreich Reisepass / Personalausweis 35 x 45 mm"};
    QTest::newRow("nothing") << "xyz" << QStringList{};
}

void TestSchabloneFm::searchShowsMatchingTemplates()
{
    const QStringList lines = shippedListLines();
    if (lines.isEmpty())
        QSKIP("the generated templates are not built");
    QFETCH(QString, search);
    QFETCH(QStringList, rows);
    m_fm->setTemplateEntries(templateEntries(lines, shippedDir()));
    QListWidget *list = m_fm->lbSchablonen;
    // All templates and a heading per country.
    QCOMPARE(visibleRows(list).size(), 30 + 21);
    m_fm->setItemIndex(0);
    m_fm->edSuche->setText(search);
    QCOMPARE(visibleRows(list), rows);
    // A template the search hides is not chosen any more; the only one
    // left is.
    QStringList names;
    for (const QString &line : lines)
        names << line.section(u'=', 0, 0);
    const auto templatesShown = std::count_if(rows.begin(), rows.end(),
                                              [&](const QString &r) { return names.contains(r); });
    if (templatesShown == 1)
        QCOMPARE(m_fm->ItemIndex(), int(names.indexOf(rows.constLast())));
    else
        QCOMPARE(m_fm->ItemIndex(), -1);
    // Emptied, the search shows everything again.
    m_fm->edSuche->clear();
    QCOMPARE(visibleRows(list).size(), 30 + 21);
}

void TestSchabloneFm::choosingGivesTheListIndex()
{
    // The picker shows the templates grouped, but answers with the line of
    // the template list, as the settings and the stored positions count.
    const QStringList lines = shippedListLines();
    if (lines.isEmpty())
        QSKIP("the generated templates are not built");
    m_fm->setTemplateEntries(templateEntries(lines, shippedDir()));
    QListWidget *list = m_fm->lbSchablonen;
    for (int index = 0; index < lines.size(); ++index) {
        const QString name = lines.at(index).section(u'=', 0, 0);
        m_fm->show();
        m_fm->setItemIndex(index);
        QCOMPARE(m_fm->ItemIndex(), index);
        QCOMPARE(list->currentItem()->text(), name);
        // Chosen with the mouse.
        m_fm->setItemIndex(-1);
        QListWidgetItem *item = list->item(m_fm->rowOf(index));
        list->scrollToItem(item);
        const QRect r = list->visualItemRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(!m_fm->isVisible());
        QCOMPARE(m_fm->result(), QDialog::Accepted);
        QCOMPARE(m_fm->ItemIndex(), index);
    }
    // The first eight keep the names the picker always showed.
    const QStringList firstEight = {"Reisepass / Personalausweis 35 x 45 mm (Erwachsene)",
                                    "Reisepass / Personalausweis 35 x 45 mm (Kinder)",
                                    "Visum 35 x 45 mm (Schengen)",
                                    "USA Reisepass 2 x 2 in (51 x 51 mm)",
                                    "Kanada Reisepass 50 x 70 mm",
                                    "China Visum 33 x 48 mm",
                                    "Indien Reisepass 35 x 45 mm",
                                    "Indien Visum 51 x 51 mm (2 x 2 in)"};
    for (int index = 0; index < firstEight.size(); ++index)
        QCOMPARE(list->item(m_fm->rowOf(index))->text(), firstEight.at(index));
    // A heading cannot be chosen; the keyboard passes over it.
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsSelectable));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Deutschland"));
    m_fm->show();
    m_fm->setItemIndex(-1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_fm->ItemIndex(), 0);
    m_fm->setItemIndex(10); // the last of Deutschland
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_fm->ItemIndex(), 13); // past "Australien" to its passport
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(m_fm->ItemIndex(), 10);
    m_fm->hide();
}

void TestSchabloneFm::typingSearchesAndEnterTakesTheOnlyMatch()
{
    const QStringList lines = shippedListLines();
    if (lines.isEmpty())
        QSKIP("the generated templates are not built");
    const int singapore = int(lines.indexOf(QRegularExpression(QStringLiteral("^Singapur .*"))));
    QVERIFY(singapore > 0);
    m_fm->setTemplateEntries(templateEntries(lines, shippedDir()));
    m_start.itemIndex = -1;
    QListWidget *list = m_fm->lbSchablonen;
    QTimer::singleShot(0, m_fm.get(), [this, list] {
        [&] {
            QTRY_VERIFY(list->hasFocus());
            // Typing in the list goes into the search.
            QTest::keyClicks(list, QStringLiteral("singa"));
            QCOMPARE(m_fm->edSuche->text(), QStringLiteral("singa"));
            QVERIFY(m_fm->edSuche->hasFocus());
        }();
        QTest::keyClick(m_fm->edSuche, Qt::Key_Return);
    });
    QCOMPARE(m_fm->exec(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), singapore);

    // Down from the search goes to the first template it shows.
    QTimer::singleShot(0, m_fm.get(), [this] {
        m_fm->edSuche->setFocus();
        QTest::keyClicks(m_fm->edSuche, QStringLiteral("kanada"));
        QTest::keyClick(m_fm->edSuche, Qt::Key_Down);
        QTest::keyClick(m_fm->lbSchablonen, Qt::Key_Return);
    });
    QCOMPARE(m_fm->exec(), QDialog::Accepted);
    QCOMPARE(m_fm->ItemIndex(), 4); // Kanada Reisepass 50 x 70 mm
}

PORTRIKA_TEST_MAIN(TestSchabloneFm)
#include "tst_schablonefm.moc"
