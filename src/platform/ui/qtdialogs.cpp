#include "qtdialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

QtDialogs::QtDialogs(const QString &title) : m_title(title) {}

void QtDialogs::message(const QString &text) { QMessageBox::information(m_parent, m_title, text); }

void QtDialogs::warning(const QString &text) { QMessageBox::warning(m_parent, m_title, text); }

void QtDialogs::error(const QString &text) { QMessageBox::critical(m_parent, m_title, text); }

void QtDialogs::errorWithDetails(const QString &text, const QString &details)
{
    if (details.isEmpty()) {
        error(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, m_parent);
    box.setDetailedText(details);
    box.exec();
}

bool QtDialogs::confirm(const QString &text)
{
    return QMessageBox::question(m_parent, m_title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtDialogs::confirmWarning(const QString &text)
{
    return QMessageBox::warning(m_parent, m_title, text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::inputBox(const QString &caption, const QString &prompt,
                                           const QString &defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtDialogs::openFile(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_parent, caption, folder, qtFilterFromPipes(filter));
}

SaveFileChoice QtDialogs::saveFile(const QString &caption, const QString &folder,
                                   const QString &fileName, const QString &filter,
                                   const QString &defaultSuffix)
{
    QFileDialog dlg(m_parent, caption, folder, qtFilterFromPipes(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // The suffix the dialog adds to a bare name follows the chosen type, so
    // that its overwrite question asks about the file really written.
    auto suffixOf = [&](const QString &qtFilter) {
        const QString pattern = pipePatternOfQtFilter(filter, qtFilter).section(u';', 0, 0);
        return pattern.startsWith(QLatin1String("*.")) ? pattern.mid(2) : defaultSuffix;
    };
    dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                     [&](const QString &qtFilter) { dlg.setDefaultSuffix(suffixOf(qtFilter)); });
    if (!fileName.isEmpty())
        dlg.selectFile(fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return SaveFileChoice{dlg.selectedFiles().constFirst(),
                          pipePatternOfQtFilter(filter, dlg.selectedNameFilter())};
}

QString QtDialogs::chooseFolder(const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(m_parent, caption, folder);
}

void QtDialogs::openUrl(const QString &url)
{
    if (!isWebAddress(url)) {
        warning(QStringLiteral("Die Adresse \"%1\" ist keine Web-Adresse und wird nicht "
                               "geöffnet.")
                    .arg(url));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode)))
        warning(QStringLiteral("Die Adresse \"%1\" konnte nicht geöffnet werden: es wurde kein "
                               "Web-Browser gefunden.")
                    .arg(url));
}
