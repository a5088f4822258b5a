#include "dialogservice.h"

#include <QDebug>
#include <QUrl>

namespace {

// Used until the program or a test installs its own; it only logs, so a
// forgotten installation shows up in the output instead of crashing.
class LoggingDialogs final : public DialogService
{
public:
    void message(const QString &text) override { qInfo().noquote() << "message:" << text; }
    void warning(const QString &text) override { qWarning().noquote() << "warning:" << text; }
    void error(const QString &text) override { qWarning().noquote() << "error:" << text; }
    bool confirm(const QString &text) override
    {
        qInfo().noquote() << "confirm (no):" << text;
        return false;
    }
    bool confirmWarning(const QString &text) override { return confirm(text); }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    SaveFileChoice saveFile(const QString &, const QString &, const QString &, const QString &,
                            const QString &) override
    {
        return {};
    }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    void openUrl(const QString &url) override { qInfo().noquote() << "open url:" << url; }
};

DialogService *g_service = nullptr;

} // namespace

DialogService *DialogService::instance()
{
    static LoggingDialogs fallback;
    return g_service ? g_service : &fallback;
}

void DialogService::setInstance(DialogService *service) { g_service = service; }

bool isWebAddress(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

QString qtFilterFromPipes(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i);
        const QString patterns = QString(parts.at(i + 1)).replace(u';', u' ');
        // Qt reads the patterns from the last parentheses of the description.
        if (!desc.contains(u'('))
            desc += QStringLiteral(" (") + patterns + u')';
        else
            desc = desc.left(desc.lastIndexOf(u'(')) + u'(' + patterns + u')';
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

QString pipePatternOfQtFilter(const QString &filter, const QString &qtFilter)
{
    const QStringList parts = filter.split(u'|');
    const QStringList qtForms = qtFilterFromPipes(filter).split(QStringLiteral(";;"));
    const qsizetype index = qtForms.indexOf(qtFilter);
    if (index < 0 || 2 * index + 1 >= parts.size())
        return QString();
    return parts.at(2 * index + 1);
}
