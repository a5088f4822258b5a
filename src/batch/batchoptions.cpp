#include "batch/batchoptions.h"

#include "batch/paperoptions.h"
#include "platform/imagecount.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

namespace {

// Beyond this gap a sheet could not be built (as in the settings window).
constexpr int kMaxGap = 10000;

const QStringList kFileTypes = {QStringLiteral("jpg"), QStringLiteral("png"),
                                QStringLiteral("tif"), QStringLiteral("bmp"),
                                QStringLiteral("pdf"), QStringLiteral("jp2")};

QString compact(QString text) { return text.remove(u' ').toLower(); }

std::optional<int> imageCountFromText(const QString &text)
{
    const QStringList labels = imageCountLabels();
    for (int i = 0; i < labels.size(); ++i) {
        if (compact(labels.at(i)) == compact(text))
            return i;
    }
    return std::nullopt;
}

std::optional<TLayerPos> rectFromText(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    qint32 v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qlonglong n = parts.at(i).trimmed().toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return std::nullopt;
        v[i] = qint32(n);
    }
    if (v[2] < 1 || v[3] < 1)
        return std::nullopt;
    return TLayerPos{v[0], v[1], v[2], v[3]};
}

BatchCommandLine usage(const QString &why)
{
    BatchCommandLine c;
    c.action = BatchCommandLine::Action::Usage;
    c.text = why;
    return c;
}

} // namespace

QStringList batchNameVariables()
{
    return {QStringLiteral("leer"),    QStringLiteral("datum"),   QStringLiteral("uid"),
            QStringLiteral("zufall8"), QStringLiteral("zufall6"), QStringLiteral("zufall4")};
}

QString batchHelpText()
{
    QString text = QStringLiteral(
        "Aufruf: portrika-batch [Optionen] --template NAME --output ORDNER FOTO|ORDNER ...\n"
        "\n"
        "Macht aus jedem Foto einen Passbildbogen, so wie \"Passbilder erstellen\" im\n"
        "Programm. Die Schablone liegt dabei an der Position, die Portrika für diese\n"
        "Schablone und diese Bildgröße in \"pkx.ini\" gespeichert hat, oder an der mit\n"
        "--rect angegebenen; ist keine gespeichert, wird sie auf das Gesicht im Foto\n"
        "gesetzt. Ordner werden ohne Unterordner gelesen; ob eine Datei ein\n"
        "Foto ist, entscheidet ihr Inhalt. Ein Foto, das nicht gelingt, hält die übrigen\n"
        "nicht auf; ebenso ein angegebener Pfad, den es nicht gibt.\n"
        "\n"
        "Optionen:\n"
        "  -t, --template NAME    Schablone, wie in der Schablonenliste (Pflicht)\n"
        "  -o, --output ORDNER    Zielordner; wird angelegt, wenn er fehlt (Pflicht)\n"
        "  -c, --count ANZAHL     Bildanzahl: \"2 x 4\", \"2 x 3\", \"2 x 2\", \"1 x 4\",\n"
        "                         \"1 x 3\", \"1 x 2\", \"1 x 1\" oder \"3 x 3\" (Standard \"2 x "
        "4\")\n"
        "  -g, --gap PIXEL        Abstand zwischen den Bildern in Pixeln, 0 bis 10000\n"
        "                         (Standard 25; bei \"1 x 1\" ohne Abstand)\n"
        "      --type TYP         Dateityp: jpg, png, tif, bmp, pdf oder jp2 (Standard jpg)\n"
        "      --name GRUNDNAME   Dateiname ohne Endung; * steht für den Namen des Fotos\n"
        "                         (Standard \"*_ktv\")\n"
        "      --variable VAR     Zusatz zum Dateinamen: leer, datum, uid, zufall8,\n"
        "                         zufall6 oder zufall4 (Standard leer)\n"
        "      --print-turn       Das Einzelbild vor dem Anordnen um 90 Grad drehen\n"
        "      --digital          Das Einzelbild als digitales Passbild speichern: nach\n"
        "                         den Vorgaben der Stelle, die die Schablone nennt\n"
        "                         (Pixel, Format, Dateigröße), sonst mit 413 x 531\n"
        "                         Pixeln (nur mit der Bildanzahl \"1 x 1\")\n"
        "      --rect X,Y,B,H     Position der Schablone in Pixeln des Fotos, wie sie\n"
        "                         \"pkx.ini\" speichert, statt der gespeicherten\n"
        "      --no-face          Ohne gespeicherte Position die Schablone nicht auf das\n"
        "                         Gesicht setzen; solche Fotos schlagen dann fehl\n"
        "      --check            Jedes Foto wie in der \"Passbild-Prüfung\" prüfen und\n"
        "                         das Ergebnis jeder Prüfung melden\n"
        "      --overwrite        Vorhandene Dateien ersetzen; ohne diese Option bleiben\n"
        "                         sie unberührt und das Foto gilt als fehlgeschlagen\n"
        "  -j, --jobs N           So viele Fotos gleichzeitig: 1 oder 2 (Standard 2)\n"
        "  -h, --help             Diese Hilfe anzeigen\n"
        "  -v, --version          Die Versionsnummer anzeigen\n"
        "\n"
        "Rückgabewert: 0, wenn alle Bögen erstellt wurden; 1, wenn Fotos fehlgeschlagen\n"
        "sind (jedes wird mit seinem Grund genannt); 2 bei einem falschen Aufruf.\n");
    // The photo paper's options, before --jobs.
    text.insert(text.indexOf(QStringLiteral("  -j, --jobs")), BatchPaperOptions::helpText());
    return text;
}

BatchCommandLine parseBatchCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption templ({QStringLiteral("t"), QStringLiteral("template")}, {},
                                   QStringLiteral("NAME"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("ORDNER"));
    const QCommandLineOption count({QStringLiteral("c"), QStringLiteral("count")}, {},
                                   QStringLiteral("ANZAHL"));
    const QCommandLineOption gap({QStringLiteral("g"), QStringLiteral("gap")}, {},
                                 QStringLiteral("PIXEL"));
    const QCommandLineOption type(QStringLiteral("type"), {}, QStringLiteral("TYP"));
    const QCommandLineOption name(QStringLiteral("name"), {}, QStringLiteral("GRUNDNAME"));
    const QCommandLineOption variable(QStringLiteral("variable"), {}, QStringLiteral("VAR"));
    const QCommandLineOption printTurn(QStringLiteral("print-turn"), {});
    const QCommandLineOption digital(QStringLiteral("digital"), {});
    const QCommandLineOption rect(QStringLiteral("rect"), {}, QStringLiteral("X,Y,B,H"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite"), {});
    const QCommandLineOption noFace(QStringLiteral("no-face"), {});
    const QCommandLineOption check(QStringLiteral("check"), {});
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")}, {},
                                  QStringLiteral("N"));
    parser.addOptions({help, version, templ, output, count, gap, type, name, variable, printTurn,
                       digital, rect, overwrite, noFace, check, jobs});
    const BatchPaperOptions paperOptions;
    parser.addOptions(paperOptions.all());

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usage(QStringLiteral("Unbekannte Option \"%1\".")
                             .arg(unknown.constFirst().size() == 1
                                      ? u'-' + unknown.constFirst()
                                      : QStringLiteral("--") + unknown.constFirst()));
        return usage(QStringLiteral("Einer Option fehlt ihr Wert (%1).").arg(parser.errorText()));
    }
    if (parser.isSet(help)) {
        BatchCommandLine c;
        c.action = BatchCommandLine::Action::Help;
        c.text = batchHelpText();
        return c;
    }
    if (parser.isSet(version)) {
        BatchCommandLine c;
        c.action = BatchCommandLine::Action::Version;
        return c;
    }

    // An option given twice is a slip of the user, not a choice of the last.
    for (const QString &option : parser.optionNames()) {
        if (parser.optionNames().count(option) > 1)
            return usage(QStringLiteral("Die Option \"%1\" ist mehrfach angegeben.").arg(option));
    }

    BatchOptions o;
    o.inputs = parser.positionalArguments();
    if (o.inputs.isEmpty())
        return usage(QStringLiteral("Es ist kein Foto und kein Ordner angegeben."));
    o.templateName = parser.value(templ).trimmed();
    if (o.templateName.isEmpty())
        return usage(QStringLiteral("Bitte geben Sie die Schablone mit --template an."));
    o.outputDir = parser.value(output);
    if (o.outputDir.isEmpty())
        return usage(QStringLiteral("Bitte geben Sie den Zielordner mit --output an."));

    if (parser.isSet(count)) {
        const std::optional<int> index = imageCountFromText(parser.value(count));
        if (!index)
            return usage(QStringLiteral("Die Bildanzahl \"%1\" gibt es nicht; möglich sind %2.")
                             .arg(parser.value(count),
                                  u'"' + imageCountLabels().join(QStringLiteral("\", \"")) + u'"'));
        o.imageCount = *index;
    }
    if (parser.isSet(gap)) {
        bool ok = false;
        const int px = parser.value(gap).trimmed().toInt(&ok);
        if (!ok || px < 0 || px > kMaxGap)
            return usage(QStringLiteral("Der Abstand \"%1\" ist keine Zahl von 0 bis %2.")
                             .arg(parser.value(gap))
                             .arg(kMaxGap));
        o.gap = px;
    }
    if (parser.isSet(type)) {
        const QString suffix = parser.value(type).trimmed().toLower().remove(
            QRegularExpression(QStringLiteral("^\\.")));
        if (!kFileTypes.contains(suffix))
            return usage(QStringLiteral("Den Dateityp \"%1\" gibt es nicht; möglich sind %2.")
                             .arg(parser.value(type), kFileTypes.join(QStringLiteral(", "))));
        o.fileSuffix = suffix;
        o.fileTypeGiven = true;
    }
    if (parser.isSet(name)) {
        o.nameBase = parser.value(name);
        if (o.nameBase.trimmed().isEmpty() || o.nameBase.contains(u'/') ||
            o.nameBase.contains(u'\\') || o.nameBase.contains(u':') ||
            o.nameBase.trimmed() == QLatin1String(".") ||
            o.nameBase.trimmed() == QLatin1String(".."))
            return usage(QStringLiteral("Der Dateiname \"%1\" ist leer oder enthält ein "
                                        "Verzeichnis.")
                             .arg(o.nameBase));
    }
    if (parser.isSet(variable)) {
        o.nameVariable =
            int(batchNameVariables().indexOf(parser.value(variable).trimmed().toLower()));
        if (o.nameVariable < 0)
            return usage(
                QStringLiteral("Den Namenszusatz \"%1\" gibt es nicht; möglich sind %2.")
                    .arg(parser.value(variable), batchNameVariables().join(QStringLiteral(", "))));
    }
    o.printTurn = parser.isSet(printTurn);
    o.digital = parser.isSet(digital);
    if (o.digital && !isOneByOne(o.imageCount))
        return usage(QStringLiteral("Das digitale Passbild gibt es nur mit der Bildanzahl "
                                    "\"1 x 1\" (--count \"1 x 1\")."));
    if (parser.isSet(rect)) {
        o.rect = rectFromText(parser.value(rect));
        if (!o.rect)
            return usage(QStringLiteral("Die Position \"%1\" ist nicht von der Form X,Y,B,H mit "
                                        "ganzen Zahlen und Breite und Höhe ab 1.")
                             .arg(parser.value(rect)));
    }
    o.overwrite = parser.isSet(overwrite);
    o.placeOnFace = !parser.isSet(noFace);
    o.check = parser.isSet(check);
    if (parser.isSet(jobs)) {
        bool ok = false;
        o.jobs = parser.value(jobs).trimmed().toInt(&ok);
        if (!ok || o.jobs < 1 || o.jobs > 2)
            return usage(QStringLiteral("Bei --jobs sind 1 oder 2 Fotos gleichzeitig möglich, "
                                        "nicht \"%1\".")
                             .arg(parser.value(jobs)));
    }
    if (const std::optional<QString> why = paperOptions.read(parser, o))
        return usage(*why);
    BatchCommandLine c;
    c.action = BatchCommandLine::Action::Run;
    c.options = o;
    return c;
}
