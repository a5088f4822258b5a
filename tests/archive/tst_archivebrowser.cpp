// The archive browser and the keyword editor, offscreen.
#include "archivefixture.h"

#include "archive/archivemodel.h"
#include "archive/archiveservice.h"
#include "archive/ui/tfmimagetagedit.h"
#include "archive/ui/tfmimgsearch.h"
#include "output/saveservice.h"
#include "platform/layerstack.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QToolBar>

#include <functional>

namespace {

struct Archive : ArchiveFixture
{
    TfmImageTagEdit tagEdit;
    TfmImgSearch browser{service, tagEdit, dialogs};

    // count records without files, one transaction, newest = highest ID.
    void fill(int count, const QString &templateName = QStringLiteral("Biometrie.pkx"))
    {
        QImage thumb(140, 180, QImage::Format_RGB32);
        thumb.fill(QColor(90, 110, 130));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, "JPEG");
        QSqlDatabase db = service.store().database();
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgName\", \"ImgType\", "
                           "\"ImgAblage\", \"ImgTags\", \"ImgThumb\") VALUES (?, ?, ?, ?, ?, ?)"));
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
        for (int i = 1; i <= count; ++i) {
            q.addBindValue(start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            q.addBindValue(QStringLiteral("2020_01_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            q.addBindValue(templateName);
            q.addBindValue(QStringLiteral("2020\\01"));
            q.addBindValue(QStringLiteral("Kunde %1\r\n").arg(i));
            q.addBindValue(jpeg);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
    }

    void archivePhoto(const QString &tags)
    {
        LayerStack view;
        QImage img(60, 80, QImage::Format_RGB32);
        img.fill(Qt::gray);
        view.setPhoto(img, {});
        service.archiveImage(view, archiveDir(), tags, keywordTitle(tags), QStringLiteral("t.pkx"));
    }

    // Runs ShowEx; `inside` acts on the shown window and must close it.
    int show(const std::function<void()> &inside)
    {
        QTimer::singleShot(0, &browser, [this, inside] {
            QVERIFY(QTest::qWaitForWindowExposed(&browser));
            inside();
            if (browser.isVisible())
                browser.reject();
        });
        return browser.ShowEx(archiveDir());
    }

    [[nodiscard]] int visibleCards() const
    {
        const QListView *grid = browser.imgGrid;
        int n = 0;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QRect r = grid->visualRect(grid->model()->index(row, 0));
            if (r.intersects(grid->viewport()->rect()))
                ++n;
            else if (r.top() > grid->viewport()->height())
                break;
        }
        return n;
    }
};

// Answers the next keyword editor: types `text` and confirms, or cancels.
void answerTagEditor(TfmImageTagEdit &editor, const QString &text, bool confirm)
{
    QTimer::singleShot(0, &editor, [&editor, text, confirm] {
        QVERIFY(editor.isVisible());
        editor.TagMemo->setPlainText(text);
        QTest::mouseClick(confirm ? editor.btnClose : editor.btnCancel, Qt::LeftButton);
    });
}

} // namespace

class TestArchiveBrowser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tagEditor_data();
    void tagEditor();
    void toolbarAndWindow();
    void opensOnManyRecordsDecodingOnlyVisible();
    void cardsWidenWithTheWindow();
    void searchNarrowsTheCards();
    void deleteAsksAndKeepsTheFile();
    void doubleClickChoosesCardForPrinting();
    void editTags_data();
    void editTags();
    void emptyArchive();
    void opensOnTheNewestAfterArchiving();
    void longTemplateNamesWrap_data();
    void longTemplateNamesWrap();
};

void TestArchiveBrowser::tagEditor_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("result");
    QTest::newRow("confirmed") << "Max\r\nMuster\r\n" << false << int(QDialog::Accepted);
    QTest::newRow("escape") << "Max\r\nMuster\r\n" << true << int(QDialog::Rejected);
    QTest::newRow("empty") << "" << false << int(QDialog::Accepted);
}

void TestArchiveBrowser::tagEditor()
{
    QFETCH(QString, given);
    QFETCH(bool, escape);
    QFETCH(int, result);
    TfmImageTagEdit editor;
    QString shown;
    QTimer::singleShot(0, &editor, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Schlüsselworte"));
        QCOMPARE(editor.size(), QSize(257, 132));
        QTRY_COMPARE(QApplication::focusWidget(), editor.TagMemo);
        shown = editor.TagMemo->toPlainText();
        // Return is a new line in the memo, never the confirmation.
        QTest::keyClick(editor.TagMemo, Qt::Key_Return);
        QVERIFY(editor.isVisible());
        editor.TagMemo->setPlainText(shown);
        if (escape)
            QTest::keyClick(editor.TagMemo, Qt::Key_Escape);
        else
            QTest::mouseClick(editor.btnClose, Qt::LeftButton);
    });
    QCOMPARE(editor.ShowEx(given), result);
    QCOMPARE(shown, QString(given)
                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                        .chopped(given.isEmpty() ? 0 : 1));
    QCOMPARE(editor.keyWords(), given);
    QCOMPARE(editor.firstLine(), given.section(QStringLiteral("\r\n"), 0, 0));
}

void TestArchiveBrowser::toolbarAndWindow()
{
    Archive a;
    QCOMPARE(a.browser.windowTitle(), QStringLiteral("Bild Archiv"));
    QStringList texts;
    for (QAction *action : a.browser.toolBar->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"zum Druck öffnen", "Tags bearbeiten", "Fenster schließen"}));
    QCOMPARE(a.browser.acClose->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    const int result = a.show([&] {
        QCOMPARE(a.browser.size(), QSize(618, 570));
        QVERIFY(a.browser.findPanel->isVisible());
        QTest::keyClick(a.browser.findPanel, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!a.browser.isVisible());
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(a.browser.ImagePath, a.archiveDir());
}

void TestArchiveBrowser::opensOnManyRecordsDecodingOnlyVisible()
{
    Archive a;
    a.fill(20000);
    int visible = 0;
    int decoded = 0;
    int afterScroll = 0;
    a.show([&] {
        QCOMPARE(a.browser.model()->rowCount(), 20000);
        QCoreApplication::processEvents();
        visible = a.visibleCards();
        decoded = a.browser.model()->decodedThumbnails();
        // The last card, at the far end of the list.
        QScrollBar *bar = a.browser.imgGrid->verticalScrollBar();
        bar->setValue(bar->maximum());
        a.browser.imgGrid->viewport()->repaint();
        afterScroll = a.browser.model()->decodedThumbnails() - decoded;
        QCOMPARE(a.browser.imgGrid->indexAt(QPoint(2, bar->pageStep() / 2)).isValid(), true);
    });
    QVERIFY(visible > 0);
    QVERIFY2(decoded > 0 && decoded <= visible,
             qPrintable(QStringLiteral("%1 decoded, %2 visible").arg(decoded).arg(visible)));
    QVERIFY2(afterScroll > 0 && afterScroll <= 2 * visible,
             qPrintable(QStringLiteral("%1 decoded after scrolling").arg(afterScroll)));
}

void TestArchiveBrowser::cardsWidenWithTheWindow()
{
    Archive a;
    a.fill(40);
    a.show([&] {
        for (int width : {618, 1000, 300}) {
            a.browser.resize(width, 570);
            QListView *view = a.browser.imgGrid;
            const int viewport = view->viewport()->width() - 1;
            const int columns = viewport / 150;
            // Cards of one row side by side, as wide as fills the width.
            QTRY_COMPARE(view->visualRect(a.browser.model()->index(0)).width(), viewport / columns);
            const QRect first = view->visualRect(a.browser.model()->index(0));
            const QRect last = view->visualRect(a.browser.model()->index(columns - 1));
            const QRect next = view->visualRect(a.browser.model()->index(columns));
            QCOMPARE(first.top(), last.top());
            QVERIFY(next.top() > last.top());
            QVERIFY(viewport - (last.right() + 1) < columns);
        }
    });
}

void TestArchiveBrowser::searchNarrowsTheCards()
{
    Archive a;
    a.fill(30, QStringLiteral("Biometrie.pkx"));
    a.fill(5, QStringLiteral("Kinder.pkx"));
    a.show([&] {
        QCOMPARE(a.browser.model()->rowCount(), 35);
        QTest::keyClicks(a.browser.findPanel, QStringLiteral("Kind"));
        QCOMPARE(a.browser.model()->rowCount(), 5);
        QTest::keyClicks(a.browser.findPanel, QStringLiteral("er -\"Kunde 3\""));
        QCOMPARE(a.browser.model()->rowCount(), 4);
        // The first found card is the current record.
        QCOMPARE(a.service.currentId(), a.browser.model()->idAt(0));
        a.browser.findPanel->clear();
        QCOMPARE(a.browser.model()->rowCount(), 35);
    });
    // Every showing starts with all records and an empty box.
    a.show([&] {
        QCOMPARE(a.browser.findPanel->text(), QString());
        QCOMPARE(a.browser.model()->rowCount(), 35);
    });
}

void TestArchiveBrowser::deleteAsksAndKeepsTheFile()
{
    Archive a;
    a.archivePhoto(QStringLiteral("Erster\r\n"));
    a.archivePhoto(QStringLiteral("Zweiter\r\n"));
    a.show([&] {
        a.browser.imgGrid->setFocus();
        QCOMPARE(a.service.currentId(), 2); // newest first
        a.dialogs.confirmAnswers.enqueue(false);
        QTest::keyClick(a.browser.imgGrid, Qt::Key_Delete);
        QCOMPARE(a.dialogs.questions.size(), 1);
        QCOMPARE(a.service.store().count(), 2);
        a.dialogs.confirmAnswers.enqueue(true);
        QTest::keyClick(a.browser.imgGrid, Qt::Key_Delete);
        QCOMPARE(a.service.store().count(), 1);
        QCOMPARE(a.browser.model()->rowCount(), 1);
        QCOMPARE(a.service.currentId(), 1);
    });
    // The file stays.
    QDir archive(a.archiveDir());
    int files = 0;
    for (const QFileInfo &year : archive.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo &month :
             QDir(year.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            files += int(QDir(month.filePath()).entryList(QDir::Files).size());
    QCOMPARE(files, 2);
}

void TestArchiveBrowser::doubleClickChoosesCardForPrinting()
{
    Archive a;
    a.fill(12);
    qint64 clicked = 0;
    const int result = a.show([&] {
        const QModelIndex third = a.browser.model()->index(2);
        clicked = a.browser.model()->idAt(2);
        const QPoint at = a.browser.imgGrid->visualRect(third).center();
        QTest::mouseClick(a.browser.imgGrid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(a.browser.imgGrid->viewport(), Qt::LeftButton, {}, at);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(clicked, 10);
    QCOMPARE(a.service.currentId(), clicked);
    // "zum Druck öffnen" does the same for the current card.
    QCOMPARE(a.show([&] { a.browser.acPrintImg->trigger(); }), int(QDialog::Accepted));
    QCOMPARE(a.service.currentId(), clicked); // the last focused card stays current
}

void TestArchiveBrowser::editTags_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestArchiveBrowser::editTags()
{
    QFETCH(bool, confirm);
    Archive a;
    a.archivePhoto(QStringLiteral("Alt\r\n"));
    const QString file = [&] {
        a.service.setCurrentId(1);
        return a.service.fileNameFromRecord(a.archiveDir());
    }();
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    a.show([&] {
        answerTagEditor(a.tagEdit, QStringLiteral("Max\nMuster"), confirm);
        a.browser.acEditTags->trigger();
        QCOMPARE(a.browser.model()->index(0).data(ArchiveModel::TagsRole).toString(),
                 confirm ? QStringLiteral("Max\nMuster") : QStringLiteral("Alt"));
    });
    QCOMPARE(a.service.store().record(1)->tags,
             confirm ? QStringLiteral("Max\r\nMuster\r\n") : QStringLiteral("Alt\r\n"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll() == before, !confirm);
    QVERIFY(a.dialogs.all().isEmpty());
}

void TestArchiveBrowser::emptyArchive()
{
    Archive a;
    a.show([&] {
        QCOMPARE(a.browser.model()->rowCount(), 0);
        a.browser.acEditTags->trigger(); // nothing to edit, no editor
        QVERIFY(!a.tagEdit.isVisible());
    });
    QCOMPARE(a.show([&] { a.browser.acPrintImg->trigger(); }), int(QDialog::Accepted));
    // The reprint then finds no file.
    QCOMPARE(a.service.fileNameFromRecord(a.archiveDir()), QString());
    QCOMPARE(a.dialogs.messages.size(), 1);
    QVERIFY(
        a.dialogs.messages.constFirst().endsWith(QStringLiteral(" konnte nicht gefunden werden!")));
}

void TestArchiveBrowser::opensOnTheNewestAfterArchiving()
{
    Archive a;
    a.archivePhoto(QStringLiteral("Erster\r\n"));
    a.show([&] { QCOMPARE(a.service.currentId(), 1); });
    for (int i = 0; i < 3; ++i)
        a.archivePhoto(QStringLiteral("Weiterer\r\n"));
    a.show([&] {
        QCOMPARE(a.browser.imgGrid->currentIndex().row(), 0);
        QCOMPARE(a.service.currentId(), 4);
    });
}

void TestArchiveBrowser::longTemplateNamesWrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthShare"); // of the text's own width
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("whole");
    QTest::newRow("fits") << QStringLiteral("Biometrie_35x45.pkx") << 1.2 << 1 << true;
    QTest::newRow("file name over two lines")
        << QStringLiteral("Biometrie_35x45_Erwachsene_Reisepass.pkx") << 0.75 << 2 << true;
    QTest::newRow("words over two lines")
        << QStringLiteral("Reisepass Personalausweis Erwachsene") << 0.8 << 2 << true;
    QTest::newRow("one word without a break")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << 0.55 << 2 << true;
    QTest::newRow("too long for two lines")
        << QStringLiteral("Biometrie_35x45_Erwachsene_Reisepass_Kinder.pkx") << 0.3 << 2 << false;
}

void TestArchiveBrowser::longTemplateNamesWrap()
{
    QFETCH(QString, text);
    QFETCH(double, widthShare);
    QFETCH(int, lines);
    QFETCH(bool, whole);
    const QFontMetrics fm(QApplication::font());
    const int width = int(fm.horizontalAdvance(text) * widthShare);
    const QStringList got = cardTextLines(text, fm, width, 2);
    QCOMPARE(got.size(), lines);
    for (const QString &line : got)
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
    QString joined = got.join(QString());
    joined.remove(u' ');
    QString plain = text;
    plain.remove(u' ');
    if (whole)
        QCOMPARE(joined, plain);
    else
        QVERIFY(got.last().endsWith(QChar(0x2026)) && text.startsWith(got.first()));
}

PORTRIKA_TEST_MAIN(TestArchiveBrowser)

#include "tst_archivebrowser.moc"
