#include "app/ui/tmainfm.h"
#include "platform/programidentity.h"
#include "platform/ui/qtdialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramIdentity::apply();

    // German texts on Qt's own buttons and dialogs.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    const QString title = QStringLiteral("Biometrische Portrika Prof");
    QtDialogs dialogService(title);

    int result = 0;
    {
        TmainFm mainFm(dialogService);
        dialogService.setParentWidget(&mainFm);
        mainFm.show();
        // The end of start-up: the update check follows about a second later.
        mainFm.Timer1()->start();
        result = app.exec();
        dialogService.setParentWidget(nullptr);
    }
    return result;
}
