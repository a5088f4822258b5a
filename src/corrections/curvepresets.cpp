#include "corrections/curvepresets.h"

#include "platform/dialogservice.h"
#include "platform/readablefile.h"
#include "platform/safesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const QString kSuffix = QStringLiteral(".acv");
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kSuffixCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kSuffixCase = Qt::CaseSensitive;
#endif

// Names Windows keeps for devices, with any extension.
bool isDeviceName(const QString &name)
{
    const QString base = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QStringLiteral("COM")) || base.startsWith(QStringLiteral("LPT"))) &&
           base[3] >= u'1' && base[3] <= u'9';
}

} // namespace

const QString CurvePresets::kUnsupportedFormat = QStringLiteral("Unsupported file format");

CurvePresets::CurvePresets(QString folder, DialogService &dialogs)
    : m_folder(std::move(folder)), m_dialogs(dialogs)
{
    // Left by a run that was killed while saving a preset.
    if (!m_folder.isEmpty())
        removeStaleTemporaryFiles(m_folder);
}

QStringList CurvePresets::names() const
{
    const QDir dir(m_folder);
    if (m_folder.isEmpty() || !dir.exists())
        return {};
    QStringList result;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        // The pattern matches ignoring case; where the file system tells the
        // cases apart only ".acv" files are the ones fileName() finds again.
        if (name.endsWith(kSuffix, kSuffixCase) && name.size() > kSuffix.size())
            result << name.left(name.size() - kSuffix.size());
    }
    std::sort(result.begin(), result.end(), [](const QString &a, const QString &b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return result;
}

QString CurvePresets::fileName(const QString &name) const
{
    return m_folder + u'/' + name + kSuffix;
}

QString CurvePresets::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie einen Namen für die Vorlage ein.");
    bool bad = name.contains(QStringLiteral("..")) || name.startsWith(u'.') ||
               name.endsWith(u'.') || name.endsWith(u' ') || isDeviceName(name);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\<>:\"|?*").contains(c))
            bad = true;
    }
    if (bad)
        return QStringLiteral(
            "Dieser Name kann nicht als Vorlagenname verwendet werden.\nEin Name darf keine "
            "Schrägstriche (/ oder \\), keine Steuerzeichen, keines der Zeichen < > : \" | ? * "
            "und nicht \"..\" enthalten, nicht mit einem Punkt beginnen und nicht mit einem "
            "Punkt oder Leerzeichen enden.");
    // File names are limited to 255 bytes on the common file systems.
    if ((name + kSuffix).toUtf8().size() > 255)
        return QStringLiteral("Der Name der Vorlage ist zu lang.");
    return QString();
}

std::optional<Curves::CurveSet> CurvePresets::load(const QString &name) const
{
    QFile file(fileName(name));
    const ReadableFile::Status status = ReadableFile::open(file);
    if (status != ReadableFile::Status::Ok) {
        m_dialogs.error(ReadableFile::message(status, file.fileName()));
        return std::nullopt;
    }
    // Everything after the four curves is not read, so a longer file needs no more.
    const std::optional<Curves::CurveSet> set =
        Curves::fromAcv(ReadableFile::readAtMost(file, Curves::kAcvMaxUsefulBytes));
    if (!set)
        m_dialogs.error(kUnsupportedFormat);
    return set;
}

bool CurvePresets::save(const QString &name, const Curves::CurveSet &set) const
{
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        m_dialogs.message(problem);
        return false;
    }
    // The folder is made at start-up; it may have been removed since.
    QDir().mkpath(m_folder);
    QString error;
    if (!saveFileContents(fileName(name), Curves::toAcv(set), &error)) {
        m_dialogs.message(QStringLiteral("Die Vorlage \"%1\" konnte nicht gespeichert werden.\n%2")
                              .arg(name, error));
        return false;
    }
    return true;
}

bool CurvePresets::remove(const QString &name) const
{
    QFile file(fileName(name));
    if (file.remove() || !QFileInfo::exists(file.fileName()))
        return true;
    m_dialogs.message(QStringLiteral("Die Vorlage \"%1\" konnte nicht gelöscht werden.\n%2")
                          .arg(name, file.errorString()));
    return false;
}
