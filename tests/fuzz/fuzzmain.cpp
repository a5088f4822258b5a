#include "fuzzsupport.h"

#include "platform/silentdialogs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Qt's warnings about broken files would flood the output and slow the run;
// fatal messages still end it.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "FATAL: %s\n", qPrintable(text));
        std::abort();
    }
}

std::unique_ptr<QTemporaryDir> g_scratch;

void writeSeedsAndExit(const QString &folder)
{
    QDir().mkpath(folder);
    const QList<QByteArray> seeds = fuzzSeeds();
    for (qsizetype i = 0; i < seeds.size(); ++i)
        fuzzWriteFile(folder + QStringLiteral("/seed-%1").arg(i, 2, 10, QLatin1Char('0')),
                      seeds.at(i));
    std::printf("%lld seeds written to %s\n", static_cast<long long>(seeds.size()),
                qPrintable(folder));
    std::exit(0);
}

} // namespace

DialogService &fuzzDialogs()
{
    static SilentDialogs dialogs;
    return dialogs;
}

QString fuzzScratchPath(const QString &name) { return g_scratch->filePath(name); }

void fuzzWriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Metafiles are drawn by a helper process; one per input would make the
    // run crawl, and the helper is not ours to fuzz. Without it the reader
    // answers with its "helper missing" message.
    qputenv("PORTRIKA_METAFILE_HELPER", "/nonexistent/portrika-metafile");
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    static QGuiApplication app(qtArgc, qtArgv);
    qInstallMessageHandler(quietMessages);

    g_scratch =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/portrika-fuzz-XXXXXX"));
    if (!g_scratch->isValid())
        qFatal("no scratch folder: %s", qPrintable(g_scratch->errorString()));
    std::atexit([] { g_scratch.reset(); });

    const QString seedFolder = qEnvironmentVariable("PORTRIKA_FUZZ_WRITE_SEEDS");
    if (!seedFolder.isEmpty())
        writeSeedsAndExit(seedFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A deep copy: the reader may keep parts of it beyond this call.
    fuzzOne(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
