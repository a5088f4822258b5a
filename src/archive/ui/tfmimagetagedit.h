#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// "Schlüsselworte": asks for the keywords of a photo. The first line is the
// title, the whole text the keyword list. Created once and reused; keeps no
// text between showings.
class TfmImageTagEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TfmImageTagEdit(QWidget *parent = nullptr);

    // Puts aTags into the editor, shows it modally and returns
    // QDialog::Accepted ("Übernehmen") or QDialog::Rejected.
    int ShowEx(const QString &aTags);

    // The editor's text as stored: each line followed by CR LF.
    [[nodiscard]] QString keyWords() const;
    // Its first line (empty when it has none).
    [[nodiscard]] QString firstLine() const;

    QPlainTextEdit *TagMemo = nullptr;
    QPushButton *btnClose = nullptr;
    QPushButton *btnCancel = nullptr;
};
