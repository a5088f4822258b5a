#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class ArchiveModel;
class ArchiveService;
class DialogService;
class QAction;
class QLineEdit;
class QListView;
class QStyledItemDelegate;
class QToolBar;
class TfmImageTagEdit;
class QFontMetrics;

// A card's text in at most maxLines lines of width px: broken between words
// where it can, anywhere in a word that has no break (a template's file
// name), the last line elided only if the text still does not fit.
[[nodiscard]] QStringList cardTextLines(const QString &text, const QFontMetrics &fm, int width,
                                        int maxLines);

// "Bild Archiv": the archived photos as cards, newest first, with a search
// box; a card is chosen for printing, its keywords edited or its record
// deleted (the file stays). Created once and reused.
class TfmImgSearch : public QDialog
{
    Q_OBJECT
public:
    TfmImgSearch(ArchiveService &archive, TfmImageTagEdit &tagEdit, DialogService &dialogs,
                 QWidget *parent = nullptr);

    // Shows all records for the archive folder aImagePath, modally.
    // QDialog::Accepted: a photo was chosen for printing (the archive's
    // current record); QDialog::Rejected: the window was closed.
    int ShowEx(const QString &aImagePath);

    QString ImagePath; // the archive folder of the current showing

    QToolBar *toolBar = nullptr;
    QLineEdit *findPanel = nullptr;
    QListView *imgGrid = nullptr;
    QAction *acPrintImg = nullptr;
    QAction *acEditTags = nullptr;
    QAction *acClose = nullptr;
    [[nodiscard]] ArchiveModel *model() const { return m_model; }

    void acPrintImgExecute();
    void acEditTagsExecute();
    void acCloseExecute();
    // The grid's record deletion: asks, then deletes the current record.
    void deleteCurrentRecord();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCards();
    void selectRow(int row);
    void guarded(const std::function<void()> &work);

    ArchiveService &m_archive;
    TfmImageTagEdit &m_tagEdit;
    DialogService &m_dialogs;
    ArchiveModel *m_model = nullptr;
    QStyledItemDelegate *m_cards = nullptr;
};
