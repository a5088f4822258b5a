// portrika-batch: a folder of photos into passport sheets, without a window.
#include "batch/batchoptions.h"
#include "batch/batchreport.h"
#include "batch/batchrunner.h"
#include "output/digitalphoto.h"
#include "platform/clientroutines.h"
#include "platform/imagecount.h"
#include "platform/programidentity.h"
#include "platform/safesave.h"
#include "platform/silentdialogs.h"
#include "template/templaterules.h"
#include "template/templatestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr int kExitUsage = 2;

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int usageError(const QString &why)
{
    print(stderr, QStringLiteral("portrika-batch: %1\nHilfe: portrika-batch --help\n").arg(why));
    return kExitUsage;
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(stream)) != 0;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // No window, font or screen is ever needed (metafiles are drawn by their
    // own helper program), so no platform plugin is loaded: a server has no
    // display, and starting one would cost more than the photo's decode.
    QCoreApplication app(argc, argv);
    // The same names as the program, so that both find the same data folder.
    ProgramIdentity::apply();

    const BatchCommandLine command = parseBatchCommandLine(QCoreApplication::arguments());
    switch (command.action) {
    case BatchCommandLine::Action::Help:
        print(stdout, command.text);
        return 0;
    case BatchCommandLine::Action::Version:
        print(stdout, QStringLiteral("portrika-batch %1\n").arg(QStringLiteral(PORTRIKA_VERSION)));
        return 0;
    case BatchCommandLine::Action::Usage:
        return usageError(command.text);
    case BatchCommandLine::Action::Run:
        break;
    }
    const BatchOptions &o = command.options;

    SilentDialogs dialogs;
    PhotoJobSetup setup;
    setup.maskDir = ClientRoutines::ExcludeBackslash(QCoreApplication::applicationDirPath()) +
                    QStringLiteral("/Schablonen");
    TemplateStore templates(setup.maskDir, dialogs);
    if (!templates.loadList())
        return usageError(dialogs.shown.isEmpty()
                              ? QStringLiteral("Im Ordner \"%1\" ist keine Schablonenliste "
                                               "installiert.")
                                    .arg(QDir::toNativeSeparators(setup.maskDir))
                              : dialogs.shown.constLast());
    const QStringList names = templates.names();
    setup.templateIndex = templates.indexOf(o.templateName);
    if (setup.templateIndex < 0)
        return usageError(QStringLiteral("Die Schablone \"%1\" steht nicht in der "
                                         "Schablonenliste. Vorhanden sind:\n  %2")
                              .arg(o.templateName, names.join(QStringLiteral("\n  "))));
    setup.templateList = templates.listLines();

    // A template whose office publishes a digital form decides the digital
    // photo's file type.
    QString fileSuffix = o.fileSuffix;
    if (o.digital) {
        QString problem;
        const std::optional<TemplateRules> rules =
            readTemplateRules(templates.fileName(setup.templateIndex), &problem);
        if (!rules)
            return usageError(problem);
        if (rules->digital) {
            const std::optional<ImageFileFormat> format = digitalFileFormat(rules->digital->format);
            if (!format)
                return usageError(QStringLiteral("Das Dateiformat \"%1\", das die Stelle für "
                                                 "das digitale Passbild verlangt, kann Portrika "
                                                 "nicht schreiben.")
                                      .arg(rules->digital->format));
            fileSuffix = suffixForFormat(*format);
            if (o.fileTypeGiven && formatForSuffix(o.fileSuffix) != format)
                return usageError(QStringLiteral("Für die Schablone \"%1\" verlangt die Stelle "
                                                 "das digitale Passbild als %2-Datei; --type %3 "
                                                 "passt nicht dazu.")
                                      .arg(names.at(setup.templateIndex),
                                           rules->digital->format.isEmpty()
                                               ? QStringLiteral("JPEG")
                                               : rules->digital->format,
                                           o.fileSuffix));
        }
    }

    // In the order of the arguments; a path that is not there is that
    // photo's failure, unless nothing at all is there (a wrong call).
    struct Input
    {
        QString path;
        bool found;
    };
    std::vector<Input> inputs;
    QStringList photos, missing;
    for (const QString &argument : o.inputs) {
        QStringList notThere;
        const QStringList found = collectPhotos({argument}, &notThere);
        for (const QString &photo : found)
            inputs.push_back({photo, true});
        for (const QString &path : notThere)
            inputs.push_back({QFileInfo(path).absoluteFilePath(), false});
        photos += found;
        missing += notThere;
    }
    if (photos.isEmpty() && !missing.isEmpty())
        return usageError(QStringLiteral("\"%1\" ist weder ein Foto noch ein Ordner.")
                              .arg(QDir::toNativeSeparators(missing.constFirst())));
    if (photos.isEmpty())
        return usageError(QStringLiteral("In den angegebenen Ordnern liegen keine Dateien."));
    if (photos.size() > 1 && !o.nameBase.contains(u'*') &&
        (o.nameVariable == 0 || o.nameVariable == 1))
        return usageError(QStringLiteral("Mit dem Dateinamen \"%1\" bekämen alle Fotos denselben "
                                         "Namen. Bitte setzen Sie * für den Namen des Fotos ein "
                                         "oder wählen Sie --variable uid oder zufall8.")
                              .arg(o.nameBase));

    if (QFileInfo(o.outputDir).exists() && !QFileInfo(o.outputDir).isDir())
        return usageError(QStringLiteral("Der Zielordner \"%1\" ist eine Datei.")
                              .arg(QDir::toNativeSeparators(o.outputDir)));
    if (!QDir().mkpath(o.outputDir)) {
        print(stderr, QStringLiteral("portrika-batch: Der Zielordner \"%1\" kann nicht angelegt "
                                     "werden.\n")
                          .arg(QDir::toNativeSeparators(o.outputDir)));
        return 1;
    }
    const QString outputDir = QFileInfo(o.outputDir).absoluteFilePath();

    setup.dataDir = ClientRoutines::GetDataFolder();
    if (setup.dataDir.isEmpty()) {
        print(stderr, QStringLiteral("portrika-batch: Der Datenordner von Portrika (mit "
                                     "\"pkx.ini\") konnte nicht gefunden oder angelegt werden.\n"));
        return 1;
    }
    // Left by a run that was killed while replacing "pkx.ini".
    removeStaleTemporaryFiles(setup.dataDir);

    // The settings the main window would read from its settings window.
    setup.settings.ImageCount = o.imageCount;
    setup.settings.RotateBeforeTileImg = o.printTurn;
    setup.settings.ScaleImageCk = o.digital;
    setup.settings.FileVarCombo = o.nameVariable;
    setup.settings.FrameSize = QString::number(o.gap);
    setup.framesize = o.gap;
    setup.rect = o.rect;
    setup.overwrite = o.overwrite;
    setup.placeOnFace = o.placeOnFace;
    setup.check = o.check;
    if (o.paper) {
        setup.paper = o.paper;
        setup.settings.ImageCount = kImageCountOneByOne;
        if (!o.paper->secondTemplate.isEmpty()) {
            setup.secondTemplateIndex = templates.indexOf(o.paper->secondTemplate);
            if (setup.secondTemplateIndex < 0)
                return usageError(
                    QStringLiteral("Die zweite Schablone \"%1\" steht nicht in der "
                                   "Schablonenliste. Vorhanden sind:\n  %2")
                        .arg(o.paper->secondTemplate, names.join(QStringLiteral("\n  "))));
        }
    }

    SettingsModel namingSettings;
    const SaveService naming(setup.dataDir, namingSettings, dialogs);
    std::vector<BatchItem> items;
    items.reserve(inputs.size());
    for (const Input &input : inputs) {
        if (!input.found) {
            items.push_back(BatchItem{
                input.path,
                {},
                PhotoOutcome{false,
                             QStringLiteral("Diese Datei oder dieser Ordner ist nicht vorhanden."),
                             {}}});
            continue;
        }
        items.push_back(
            BatchItem{input.path,
                      batchOutputName(naming, input.path, o.nameBase, o.nameVariable, fileSuffix),
                      {}});
    }

    BatchReport report(stdout, stderr, isTerminal(stdout));
    QElapsedTimer clock;
    clock.start();
    runBatch(items, setup, outputDir, o.jobs,
             [&report](const BatchProgress &p) { report.progress(p); });
    return report.finish(items, clock.elapsed());
}
