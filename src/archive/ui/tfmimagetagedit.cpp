#include "archive/ui/tfmimagetagedit.h"

#include "archive/archiveservice.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmImageTagEdit::TfmImageTagEdit(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmImageTagEdit"));
    setWindowTitle(QStringLiteral("Schlüsselworte"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    TagMemo = new QPlainTextEdit(this);
    TagMemo->setObjectName(QStringLiteral("TagMemo"));
    TagMemo->setTabChangesFocus(true);
    layout->addWidget(TagMemo, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Übernehmen und schließen"));
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setToolTip(QStringLiteral("Abbrechen"));
    // Return makes a new line in the memo; only a click confirms.
    btnClose->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject); // Escape as well

    setFixedSize(257, 132);
}

int TfmImageTagEdit::ShowEx(const QString &aTags)
{
    QString text = aTags;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1); // the line break after the last line is no empty line
    TagMemo->setPlainText(text);
    TagMemo->moveCursor(QTextCursor::End);
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    TagMemo->setFocus(Qt::OtherFocusReason);
    return exec();
}

QString TfmImageTagEdit::keyWords() const { return keywordText(TagMemo->toPlainText()); }

QString TfmImageTagEdit::firstLine() const { return keywordTitle(TagMemo->toPlainText()); }
