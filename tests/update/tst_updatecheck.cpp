#include "platform/dialogservice.h"
#include "platform/ui/promptgate.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "testserver.h"
#include "update/installercheck.h"
#include "update/runprogram.h"
#include "update/updateconfig.h"
#include "update/updateinfo.h"
#include "update/updateservice.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <functional>

#include <zlib.h>

namespace {

// Scripted answers, with hooks that run when the question is asked (the
// moment between download and installation) or a message is shown.
class UpdateDialogs : public ScriptedDialogs
{
public:
    std::function<void()> onQuestion;
    std::function<void()> onMessage;
    bool confirm(const QString &text) override
    {
        if (onQuestion)
            onQuestion();
        return ScriptedDialogs::confirm(text);
    }
    void message(const QString &text) override
    {
        if (onMessage)
            onMessage();
        ScriptedDialogs::message(text);
    }
};

const QByteArray kInstaller = QByteArray("MZ this stands for an installer\n").repeated(200);

QByteArray infoFile(int build, const QByteArray &url)
{
    return "[Other]\r\nBuild=9999\r\n[PKX 6.5]\r\nBuild=" + QByteArray::number(build) +
           "\r\nUrl=" + url + "\r\n";
}

// Under AddressSanitizer freed memory waits in a quarantine and every
// allocation has shadow memory: the process's size says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A size line of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 when
// there is none.
qint64 processKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            bool ok = false;
            const qint64 kib =
                line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib : -1;
        }
    }
    return -1;
}

// Starts the process's peak resident size (VmHWM) anew from the present
// size; false where the system cannot.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

} // namespace

class tst_UpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseInfo_data();
    void parseInfo();
    void allowedUrls_data();
    void allowedUrls();
    void settingsDefaults();

    void check_data();
    void check();

    void closingStopsTheCheck();
    void reportWaitsForTheUser_data();
    void reportWaitsForTheUser();
    void endlessAnswer_data();
    void endlessAnswer();

    void userTempFolder_data();
    void userTempFolder();

    void signature_data();
    void signature();
    void privateCopy();
    void runProgram();

private:
    bool openssl(const QStringList &args);
    bool makeLeaf(const QString &name, const QString &ca, const QString &extensions);
    [[nodiscard]] QString file(const QString &name) const { return m_pki.filePath(name); }
    [[nodiscard]] QByteArray read(const QString &name) const;
    [[nodiscard]] QSslConfiguration serverTls(const QString &name) const;
    [[nodiscard]] QByteArray sign(const QByteArray &bytes, const QString &signer);

    QTemporaryDir m_pki;
    QByteArray m_signature;      // of kInstaller by the trusted signer
    QByteArray m_rogueSignature; // by a signer of another root
    QByteArray m_mailSignature;  // by a trusted signer that may not sign code
};

bool tst_UpdateCheck::openssl(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_pki.path());
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

bool tst_UpdateCheck::makeLeaf(const QString &name, const QString &ca, const QString &extensions)
{
    static int serial = 100;
    return openssl({"req", "-config", "test.cnf", "-new", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".csr", "-subj", "/CN=" + name}) &&
           openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                    "-set_serial", QString::number(++serial), "-days", "2", "-out", name + ".pem",
                    "-extfile", "test.cnf", "-extensions", extensions});
}

QByteArray tst_UpdateCheck::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QSslConfiguration tst_UpdateCheck::serverTls(const QString &name) const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(read(name + ".pem")));
    tls.setPrivateKey(QSslKey(read(name + ".key"), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

QByteArray tst_UpdateCheck::sign(const QByteArray &bytes, const QString &signer)
{
    QFile f(file(QStringLiteral("content.bin")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    if (!openssl({"cms", "-sign", "-binary", "-in", "content.bin", "-signer", signer + ".pem",
                  "-inkey", signer + ".key", "-outform", "DER", "-out", "content.p7s"}))
        return {};
    return read(QStringLiteral("content.p7s"));
}

void tst_UpdateCheck::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QFAIL("the openssl command (package openssl) is needed to make the test certificates");
    QVERIFY(m_pki.isValid());
    QFile cnf(file(QStringLiteral("test.cnf")));
    QVERIFY(cnf.open(QIODevice::WriteOnly));
    cnf.write("[req]\ndistinguished_name = dn\n[dn]\n"
              "[ca_ext]\nbasicConstraints = critical,CA:TRUE\n"
              "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n"
              "[server_ext]\nbasicConstraints = CA:FALSE\nsubjectAltName = IP:127.0.0.1\n"
              "extendedKeyUsage = serverAuth\n"
              "[wronghost_ext]\nbasicConstraints = CA:FALSE\n"
              "subjectAltName = DNS:update.example\nextendedKeyUsage = serverAuth\n"
              "[sign_ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
              "extendedKeyUsage = codeSigning\n"
              "[mail_ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
              "extendedKeyUsage = emailProtection\n");
    cnf.close();
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("otherca")}) {
        QVERIFY(openssl({"req",         "-config",   "test.cnf",
                         "-x509",       "-new",      "-newkey",
                         "ec",          "-pkeyopt",  "ec_paramgen_curve:prime256v1",
                         "-nodes",      "-keyout",   ca + ".key",
                         "-out",        ca + ".pem", "-days",
                         "2",           "-subj",     "/CN=Portrika test " + ca,
                         "-extensions", "ca_ext"}));
    }
    QVERIFY(makeLeaf(QStringLiteral("server"), QStringLiteral("ca"), QStringLiteral("server_ext")));
    QVERIFY(makeLeaf(QStringLiteral("wronghost"), QStringLiteral("ca"),
                     QStringLiteral("wronghost_ext")));
    QVERIFY(openssl({"req",         "-config",        "test.cnf",
                     "-x509",       "-new",           "-newkey",
                     "ec",          "-pkeyopt",       "ec_paramgen_curve:prime256v1",
                     "-nodes",      "-keyout",        "selfsigned.key",
                     "-out",        "selfsigned.pem", "-days",
                     "2",           "-subj",          "/CN=127.0.0.1",
                     "-extensions", "server_ext"}));
    QVERIFY(makeLeaf(QStringLiteral("signer"), QStringLiteral("ca"), QStringLiteral("sign_ext")));
    QVERIFY(
        makeLeaf(QStringLiteral("rogue"), QStringLiteral("otherca"), QStringLiteral("sign_ext")));
    QVERIFY(makeLeaf(QStringLiteral("mailer"), QStringLiteral("ca"), QStringLiteral("mail_ext")));

    m_signature = sign(kInstaller, QStringLiteral("signer"));
    m_rogueSignature = sign(kInstaller, QStringLiteral("rogue"));
    m_mailSignature = sign(kInstaller, QStringLiteral("mailer"));
    QVERIFY(!m_signature.isEmpty() && !m_rogueSignature.isEmpty() && !m_mailSignature.isEmpty());
}

// --- the update information file

void tst_UpdateCheck::parseInfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("url");

    QTest::newRow("plain") << QByteArray("[PKX 6.5]\nBuild=6501\nUrl=https://h/p.exe\n") << 6501
                           << "https://h/p.exe";
    QTest::newRow("names ignore case, CR LF")
        << QByteArray("[pkx 6.5]\r\nBUILD = 6502\r\nurl= https://h/x \r\n") << 6502
        << "https://h/x";
    QTest::newRow("other sections ignored")
        << QByteArray("[PKX 6.4]\nBuild=9000\nUrl=https://old\n[PKX 6.5]\nBuild=6500\n") << 6500
        << QString();
    QTest::newRow("first occurrence wins")
        << QByteArray("[PKX 6.5]\nBuild=6501\nBuild=9999\n[PKX 6.5]\nUrl=https://a\n") << 6501
        << "https://a";
    QTest::newRow("web page") << QByteArray("<!DOCTYPE html><html><body>Build=7000</body></html>")
                              << 0 << QString();
    QTest::newRow("no number") << QByteArray("[PKX 6.5]\nBuild=65x01\n") << 0 << QString();
    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QTest::newRow("binary") << QByteArray("\x00\xff[PKX 6.5]\x00\nBuild=\xfe", 18) << 0
                            << QString();
}

void tst_UpdateCheck::parseInfo()
{
    QFETCH(QByteArray, text);
    QFETCH(int, build);
    QFETCH(QString, url);
    const UpdateInfo info = parseUpdateInfo(text);
    QCOMPARE(info.build, build);
    QCOMPARE(info.url, url);
    QVERIFY(!isNewerBuild(6500, 6500));
    QVERIFY(isNewerBuild(6501, 6500));
}

void tst_UpdateCheck::allowedUrls_data()
{
    QTest::addColumn<QString>("configured"); // scheme://host of the configured server
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://www.vendral.de"
                           << "https://cdn.example/p.exe" << true;
    QTest::newRow("http refused") << "https://www.vendral.de"
                                  << "http://www.vendral.de/x" << false;
    QTest::newRow("http to loopback from https server") << "https://127.0.0.1"
                                                        << "http://127.0.0.1/x" << false;
    QTest::newRow("loopback test server") << "http://127.0.0.1"
                                          << "http://127.0.0.1:8080/x" << true;
    QTest::newRow("loopback server, http elsewhere") << "http://localhost"
                                                     << "http://www.vendral.de/x" << false;
    QTest::newRow("http server not on loopback") << "http://www.vendral.de"
                                                 << "http://www.vendral.de/x" << false;
    QTest::newRow("file") << "https://www.vendral.de"
                          << "file:///tmp/p.exe" << false;
    QTest::newRow("no host") << "https://www.vendral.de"
                             << "p.exe" << false;
    QTest::newRow("user info") << "https://www.vendral.de"
                               << "https://u:p@h/p.exe" << false;
}

void tst_UpdateCheck::allowedUrls()
{
    QFETCH(QString, configured);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    UpdateConfig config;
    config.scheme = QUrl(configured).scheme();
    config.host = QUrl(configured).host();
    QCOMPARE(isAllowedUpdateUrl(QUrl(url), config), allowed);
}

void tst_UpdateCheck::settingsDefaults()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("pkx.ini"));
    UpdateConfig config = UpdateSettings::read(ini, QStringLiteral("/t"));
    QCOMPARE(config.infoUrl(), QUrl(QStringLiteral("https://www.vendral.de/info/pkx.info")));
    QVERIFY(config.serverRoots.isEmpty());
    QVERIFY(config.signingRoots.isEmpty());
    QCOMPARE(config.tempDir, QStringLiteral("/t"));
    QCOMPARE(UpdateService::installerFileName(config), QStringLiteral("/t/PortrikaProf6.exe"));

    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[update]\r\nscheme=HTTP\r\nhost=127.0.0.1\r\nport=8443\r\n"
            "[Program]\r\nOrderPage=https://shop.example/\r\n");
    f.close();
    config = UpdateSettings::read(ini, QString());
    QCOMPARE(config.infoUrl(), QUrl(QStringLiteral("http://127.0.0.1:8443/info/pkx.info")));
    const MakerAddresses a = UpdateSettings::readAddresses(ini);
    QCOMPARE(a.order, QStringLiteral("https://shop.example/"));
    QCOMPARE(a.home, MakerAddresses().home);
}

// --- the whole check against a server on this machine

void tst_UpdateCheck::check_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("question");      // the three-line question was asked
    QTest::addColumn<QString>("message");    // the one message shown, or empty
    QTest::addColumn<bool>("installerLeft"); // the installer is in the temporary folder
    QTest::addColumn<bool>("ran");           // the installer was started

    const QString none;
    const QString noConnection = UpdateService::kNoConnection;
    const QString refused = UpdateService::kVerificationFailed;

    QTest::newRow("build 6500") << "build 6500" << true << false << none << false << false;
    QTest::newRow("build 6499") << "build 6499" << true << false << none << false << false;
    QTest::newRow("6501, empty Url") << "empty url" << true << false << none << false << false;
    QTest::newRow("web page") << "web page" << true << false << none << false << false;
    QTest::newRow("6501 signed, yes") << "signed" << true << true << none << true << true;
    QTest::newRow("6501 signed, no") << "signed" << false << true << none << true << false;
    QTest::newRow("redirect to https") << "redirect https" << true << true << none << true << true;
    QTest::newRow("plain http loopback server")
        << "plain loopback" << true << true << none << true << true;
    QTest::newRow("installer cannot start")
        << "cannot start" << true << true << "Zugriff verweigert" << true << false;

    QTest::newRow("no server") << "no server" << true << false << noConnection << false << false;
    QTest::newRow("HTTP error status")
        << "status 500" << true << false << noConnection << false << false;
    // Qt itself reports this one as success.
    QTest::newRow("partial content")
        << "status 206" << true << false << noConnection << false << false;
    QTest::newRow("wrong-host certificate")
        << "wrong host" << true << false << noConnection << false << false;
    QTest::newRow("self-signed certificate")
        << "self-signed" << true << false << noConnection << false << false;
    QTest::newRow("redirect to http")
        << "redirect http" << true << false << noConnection << false << false;
    QTest::newRow("truncated body")
        << "truncated" << true << false << noConnection << false << false;
    QTest::newRow("stalled server") << "stalled" << true << false << noConnection << false << false;
    QTest::newRow("oversized body")
        << "oversized" << true << false << noConnection << false << false;

    QTest::newRow("installer truncated")
        << "installer truncated" << true << false << none << false << false;
    QTest::newRow("installer oversized")
        << "installer oversized" << true << false << none << false << false;
    QTest::newRow("installer over http")
        << "installer http" << true << false << none << false << false;
    QTest::newRow("installer without signature")
        << "no signature" << true << false << none << false << false;
    QTest::newRow("untrusted signer")
        << "untrusted signer" << true << true << refused << false << false;
    QTest::newRow("signer not for code")
        << "mail signer" << true << true << refused << false << false;
    QTest::newRow("installer swapped after download")
        << "swapped" << true << true << refused << false << false;
}

void tst_UpdateCheck::check()
{
    QFETCH(QString, scenario);
    QFETCH(bool, answerYes);
    QFETCH(bool, question);
    QFETCH(QString, message);
    QFETCH(bool, installerLeft);
    QFETCH(bool, ran);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const bool plain = scenario == QStringLiteral("plain loopback");
    const bool selfSigned = scenario == QStringLiteral("self-signed");
    const bool wrongHost = scenario == QStringLiteral("wrong host");
    TestServer server(plain ? QSslConfiguration()
                            : serverTls(selfSigned  ? QStringLiteral("selfsigned")
                                        : wrongHost ? QStringLiteral("wronghost")
                                                    : QStringLiteral("server")));
    QVERIFY(server.listening());
    TestServer plainServer; // the target of the redirect to http
    QVERIFY(plainServer.listening());

    UpdateConfig config;
    config.scheme = plain ? QStringLiteral("http") : QStringLiteral("https");
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.serverRoots = file(QStringLiteral("ca.pem"));
    config.signingRoots = file(QStringLiteral("ca.pem"));
    config.tempDir = temp.path();
    config.stallTimeoutMs = 1000;
    config.infoTotalTimeoutMs = 10000;
    config.installerTotalTimeoutMs = 10000;
    config.maxInstallerBytes = kInstaller.size() * 5 / 2; // the truncated one announces less

    const QByteArray base =
        config.scheme.toLatin1() + "://127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray installerUrl = base + "/download/PortrikaProf6.exe";
    TestServer::Route info{200, infoFile(6501, installerUrl), {}, TestServer::Mode::Whole, {}};
    TestServer::Route installer{200, kInstaller, {}, TestServer::Mode::Whole, {}};
    TestServer::Route signature{200, m_signature, {}, TestServer::Mode::Whole, {}};

    if (scenario == QStringLiteral("build 6500"))
        info.body = infoFile(6500, installerUrl);
    else if (scenario == QStringLiteral("build 6499"))
        info.body = infoFile(6499, installerUrl);
    else if (scenario == QStringLiteral("empty url"))
        info.body = infoFile(6501, {});
    else if (scenario == QStringLiteral("web page"))
        info.body = "<html><body>Build=7000 Url=" + installerUrl + "</body></html>";
    else if (scenario == QStringLiteral("no server"))
        config.port = [] {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost, 0);
            return int(closed.serverPort()); // closed again on return
        }();
    else if (scenario == QStringLiteral("status 500"))
        info.status = 500;
    else if (scenario == QStringLiteral("status 206"))
        info.status = 206;
    else if (scenario == QStringLiteral("redirect https")) {
        server.setRoute("/info/moved.info", info);
        info = {302, {}, "Location: " + base + "/info/moved.info\r\n", TestServer::Mode::Whole, {}};
    } else if (scenario == QStringLiteral("redirect http")) {
        plainServer.setRoute("/info/pkx.info", info);
        info = {302,
                {},
                "Location: http://127.0.0.1:" + QByteArray::number(plainServer.port()) +
                    "/info/pkx.info\r\n",
                TestServer::Mode::Whole,
                {}};
    } else if (scenario == QStringLiteral("truncated"))
        info.mode = TestServer::Mode::Truncate;
    else if (scenario == QStringLiteral("stalled"))
        info.mode = TestServer::Mode::Stall;
    else if (scenario == QStringLiteral("oversized"))
        info.body += QByteArray("; padding\r\n").repeated(int(config.maxInfoBytes / 11) + 1);
    else if (scenario == QStringLiteral("installer truncated"))
        installer.mode = TestServer::Mode::Truncate;
    else if (scenario == QStringLiteral("installer oversized"))
        installer.body = kInstaller.repeated(3);
    else if (scenario == QStringLiteral("installer http")) {
        info.body = infoFile(6501, "http://127.0.0.1:" + QByteArray::number(plainServer.port()) +
                                       "/download/PortrikaProf6.exe");
        plainServer.setRoute("/download/PortrikaProf6.exe", installer);
        plainServer.setRoute("/download/PortrikaProf6.exe.p7s", signature);
    } else if (scenario == QStringLiteral("no signature"))
        signature.status = 404;
    else if (scenario == QStringLiteral("untrusted signer"))
        signature.body = m_rogueSignature;
    else if (scenario == QStringLiteral("mail signer"))
        signature.body = m_mailSignature;
    server.setRoute("/info/pkx.info", info);
    server.setRoute("/download/PortrikaProf6.exe", installer);
    server.setRoute("/download/PortrikaProf6.exe.p7s", signature);

    UpdateDialogs dialogs;
    dialogs.confirmAnswers.enqueue(answerYes);
    const QString installerFile = temp.filePath(QStringLiteral("PortrikaProf6.exe"));
    if (scenario == QStringLiteral("swapped")) {
        dialogs.onQuestion = [&] {
            QFile f(installerFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(kInstaller).replace("installer", "malicious"));
        };
    }
    // A left-over of an earlier run is replaced.
    {
        QFile old(installerFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    UpdateService service(config, dialogs);
    QStringList started;
    QByteArray startedBytes;
    bool startedFolderPrivate = false;
    service.setProgramRunner(
        [&](const QString &fileName, const QString &parameters, int show, QString *error) {
            if (scenario == QStringLiteral("cannot start")) {
                *error = QStringLiteral("Zugriff verweigert");
                return false;
            }
            started << fileName;
            QFile f(fileName);
            if (f.open(QIODevice::ReadOnly))
                startedBytes = f.readAll();
            const auto perms = QFileInfo(QFileInfo(fileName).path()).permissions();
            startedFolderPrivate = (perms & 0x7000) == 0x7000 && (perms & 0x0077) == 0;
            return parameters.isEmpty() && show == swShowNormal;
        });
    QSignalSpy finished(&service, &UpdateService::checkFinished);
    QSignalSpy installerStarted(&service, &UpdateService::installerStarted);
    service.startCheck();
    QVERIFY(service.isChecking());
    QVERIFY(finished.wait(30000));

    QCOMPARE(dialogs.questions.size(), question ? 1 : 0);
    if (question)
        QCOMPARE(dialogs.questions.constFirst(),
                 QStringLiteral("Es gibt eine neue Version\nMöchtest Du die neue Version jetzt "
                                "installieren?\nPKX wird dafür geschlossen"));
    QCOMPARE(dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(dialogs.warnings.isEmpty() && dialogs.errors.isEmpty());
    QCOMPARE(service.lastResult().received, message != UpdateService::kNoConnection);

    // The left-over stays until a download replaces it; a failed download
    // and a refused installer leave nothing.
    const bool downloadStarted =
        service.lastResult().newer && !service.lastResult().installerUrl.isEmpty();
    QFile left(installerFile);
    if (installerLeft) {
        QVERIFY(left.open(QIODevice::ReadOnly));
        if (scenario != QStringLiteral("swapped"))
            QCOMPARE(left.readAll(), kInstaller);
        QVERIFY(left.permissions() & QFileDevice::ExeOwner);
    } else if (downloadStarted) {
        QVERIFY(!left.exists());
    } else {
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray("old"));
    }

    QCOMPARE(started.size(), ran ? 1 : 0);
    QCOMPARE(installerStarted.size(), ran ? 1 : 0);
    if (ran) {
        // A private copy, not the file in the shared temporary folder.
        QVERIFY(started.constFirst() != installerFile);
        QCOMPARE(QFileInfo(started.constFirst()).fileName(), QStringLiteral("PortrikaProf6.exe"));
        QCOMPARE(startedBytes, kInstaller);
        QVERIFY(startedFolderPrivate); // mode 0700
    }
    // A refused installer leaves no private copy behind.
    const QStringList privateFolders =
        QDir(temp.path()).entryList({QStringLiteral("PortrikaUpdate-*")}, QDir::Dirs);
    QCOMPARE(privateFolders.size(), ran ? 1 : 0);

    // Nothing but the update information is asked for when there is no newer build.
    if (scenario.startsWith(QStringLiteral("build")) || scenario == QStringLiteral("empty url") ||
        scenario == QStringLiteral("web page"))
        QCOMPARE(server.requests, QStringList{QStringLiteral("/info/pkx.info")});
    if (scenario == QStringLiteral("redirect http") || scenario == QStringLiteral("installer http"))
        QVERIFY(plainServer.requests.isEmpty());
}

void tst_UpdateCheck::closingStopsTheCheck()
{
    // A server that never finishes its answer, and time-outs far away: the
    // program must still close at once.
    QTemporaryDir temp;
    TestServer server(serverTls(QStringLiteral("server")));
    QVERIFY(server.listening());
    server.setRoute("/info/pkx.info", {200, infoFile(6501, {}), {}, TestServer::Mode::Stall, {}});
    UpdateConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.serverRoots = file(QStringLiteral("ca.pem"));
    config.tempDir = temp.path();
    config.stallTimeoutMs = config.infoTotalTimeoutMs = 10 * 60000;

    ScriptedDialogs dialogs;
    auto service = std::make_unique<UpdateService>(config, dialogs);
    service->startCheck();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 20000);
    QElapsedTimer closing;
    closing.start();
    service.reset();
    QVERIFY2(closing.elapsed() < 60000, "closing waited for the request's time-out");
    QCoreApplication::processEvents();
    QVERIFY(dialogs.all().isEmpty()); // nothing reported after the end
}

void tst_UpdateCheck::reportWaitsForTheUser_data()
{
    QTest::addColumn<bool>("silent");   // the server accepts and never answers; else it refuses
    QTest::addColumn<QString>("other"); // the window open while the check fails
    QTest::addColumn<bool>("programClosed"); // before the other window closes

    QTest::newRow("refused, modal dialog") << false << "modal dialog" << false;
    QTest::newRow("silent, modal dialog") << true << "modal dialog" << false;
    QTest::newRow("refused, other window") << false << "other window" << false;
    QTest::newRow("silent, menu") << true << "menu" << false;
    QTest::newRow("program closed meanwhile") << false << "modal dialog" << true;
    // A floating panel belongs to the main window: it holds nothing back.
    QTest::newRow("refused, tool window of the main window") << false << "tool window" << false;
}

void tst_UpdateCheck::reportWaitsForTheUser()
{
    // "No connection" is a modal box: over an open dialog it would take the
    // keys typed there. It waits until the main window is active and alone.
    QFETCH(bool, silent);
    QFETCH(QString, other);
    QFETCH(bool, programClosed);

    QTcpServer server; // accepts connections, never reads or answers
    UpdateConfig config;
    config.host = QStringLiteral("127.0.0.1");
    if (silent) {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        config.port = server.serverPort();
    } else {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        config.port = closed.serverPort(); // closed again at the end of the scope
    }
    config.stallTimeoutMs = 300;
    config.infoTotalTimeoutMs = 5000;

    QWidget mainWindow;
    mainWindow.resize(320, 240);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    PromptGate gate(&mainWindow);
    UpdateDialogs dialogs;
    bool toldOverAnother = false;
    dialogs.onMessage = [&] {
        toldOverAnother =
            toldOverAnother || !gate.userIsFree() || QApplication::activeWindow() != &mainWindow;
    };
    auto service = std::make_unique<UpdateService>(config, dialogs);
    service->setReportGate(gate.poster());

    QDialog dialog(&mainWindow);
    QWidget otherWindow;
    QWidget toolWindow(&mainWindow, Qt::Tool);
    QMenu menu(&mainWindow);
    menu.addAction(QStringLiteral("Eintrag"));
    if (other == QStringLiteral("modal dialog")) {
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    } else if (other == QStringLiteral("other window")) {
        otherWindow.show();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
    } else if (other == QStringLiteral("tool window")) {
        toolWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolWindow));
        mainWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    } else {
        menu.popup(mainWindow.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
    }

    QSignalSpy finished(service.get(), &UpdateService::checkFinished);
    service->startCheck();
    QTRY_VERIFY_WITH_TIMEOUT(!service->isChecking(), 20000);
    QCOMPARE(service->lastResult().received, false);
    if (other == QStringLiteral("tool window")) {
        QTRY_COMPARE(dialogs.messages, QStringList{UpdateService::kNoConnection});
        QVERIFY(toolWindow.isVisible());
        return;
    }
    QCOMPARE(gate.pendingCount(), 1);
    if (other == QStringLiteral("other window")) {
        // Back in the main window, with the other one still open.
        mainWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    }
    // Several times the gate's settling time, and still nothing.
    QTest::qWait(1000);
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(finished.size(), 0);

    if (programClosed)
        service.reset();
    dialog.reject();
    otherWindow.close();
    menu.close();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    if (programClosed) {
        QTRY_COMPARE(gate.pendingCount(), 0);
        QVERIFY(dialogs.messages.isEmpty()); // nothing told for a service that is gone
        return;
    }
    QTRY_COMPARE(dialogs.messages, QStringList{UpdateService::kNoConnection});
    QVERIFY(!toldOverAnother);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(gate.pendingCount(), 0);
}

void tst_UpdateCheck::endlessAnswer_data()
{
    QTest::addColumn<QByteArray>("endlessPath");
    QTest::addColumn<bool>("gzip"); // sent packed, though not asked for
    QTest::addColumn<qint64>("installerCap");

    const qint64 small = 256 * 1024;
    QTest::newRow("update information") << QByteArray("/info/pkx.info") << false << small;
    QTest::newRow("update information, packed") << QByteArray("/info/pkx.info") << true << small;
    QTest::newRow("installer") << QByteArray("/download/PortrikaProf6.exe") << false << small;
    QTest::newRow("installer, packed")
        << QByteArray("/download/PortrikaProf6.exe") << true << small;
    // Far more than memory may hold: the installer goes to its file as it comes.
    QTest::newRow("installer, 8 MiB allowed")
        << QByteArray("/download/PortrikaProf6.exe") << false << qint64(8) * 1024 * 1024;
    QTest::newRow("signature") << QByteArray("/download/PortrikaProf6.exe.p7s") << false << small;
}

void tst_UpdateCheck::endlessAnswer()
{
    // A chunked answer has no length to refuse up front: the cap must hold
    // while the bytes arrive, and nothing may pile up meanwhile.
    QFETCH(QByteArray, endlessPath);
    QFETCH(bool, gzip);
    QFETCH(qint64, installerCap);
    QTemporaryDir temp;
    TestServer server(serverTls(QStringLiteral("server")));
    QVERIFY(server.listening());
    UpdateConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.serverRoots = file(QStringLiteral("ca.pem"));
    config.signingRoots = file(QStringLiteral("ca.pem"));
    config.tempDir = temp.path();
    config.maxInstallerBytes = installerCap;
    // Time-outs far away: only the cap may end the request.
    config.stallTimeoutMs = config.infoTotalTimeoutMs = config.installerTotalTimeoutMs = 10 * 60000;

    const QByteArray installerUrl =
        "https://127.0.0.1:" + QByteArray::number(server.port()) + "/download/PortrikaProf6.exe";
    server.setRoute("/info/pkx.info", {200, infoFile(6501, installerUrl), {}, {}, {}});
    server.setRoute("/download/PortrikaProf6.exe", {200, kInstaller, {}, {}, {}});
    server.setRoute("/download/PortrikaProf6.exe.p7s", {200, m_signature, {}, {}, {}});
    TestServer::Route endless{200, {}, {}, TestServer::Mode::Endless, {}};
    if (gzip) {
        // A gzip stream of zeros without end: after a full flush the same
        // input packs into the same bytes, so one piece repeats for ever.
        z_stream z{};
        QVERIFY(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
        const QByteArray zeros(1 << 20, '\0');
        const auto pack = [&] {
            QByteArray out(int(deflateBound(&z, uLong(zeros.size()))) + 64, Qt::Uninitialized);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            z.avail_in = uInt(zeros.size());
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, Z_FULL_FLUSH);
            out.truncate(out.size() - qsizetype(z.avail_out));
            return out;
        };
        endless.body = pack();
        endless.repeat = pack();
        deflateEnd(&z);
        endless.extraHeaders = "Content-Encoding: gzip\r\n";
    }
    server.setRoute(endlessPath, endless);

    // The memory the process holds at its peak while the answer flows, from
    // its size now (both server and client are in this process).
    const bool measure = !kAddressSanitizer && resetPeakMemory();
    const qint64 startKiB = processKiB("VmRSS");

    // Stopped whatever happens, so that a failure leaves no request behind.
    std::atomic<bool> cancel{false};
    QFuture<UpdateResult> fetch =
        QtConcurrent::run([config, &cancel] { return UpdateService::fetch(config, &cancel); });
    const auto stop = qScopeGuard([&] {
        cancel = true;
        fetch.waitForFinished();
    });
    // What the program takes in beyond the cap stays within a few buffers.
    const qint64 cap =
        endlessPath == "/info/pkx.info" ? config.maxInfoBytes : config.maxInstallerBytes;
    const qint64 bound = cap + 2 * 1024 * 1024;
    // Buffers, the TLS connection and the download thread's first use.
    constexpr qint64 kMemoryMarginBytes = 6 * 1024 * 1024;
    QTRY_VERIFY_WITH_TIMEOUT(fetch.isFinished() || server.sent > bound, 60000);
    QVERIFY2(server.sent <= bound,
             qPrintable(QStringLiteral("%1 bytes taken in").arg(server.sent)));
    // Nor does it pile up in memory: the peak stays within a few MB of the
    // start, however much the server offers.
    if (measure) {
        const qint64 peakKiB = processKiB("VmHWM");
        QVERIFY(startKiB > 0 && peakKiB > 0);
        const qint64 grownKiB = peakKiB - startKiB;
        qInfo("%lld bytes sent, peak memory %lld KiB above the start (%lld KiB)", server.sent,
              grownKiB, startKiB);
        // The installer goes to its file; the other answers are held whole.
        const qint64 held = endlessPath == "/download/PortrikaProf6.exe" ? 0 : cap;
        QVERIFY2(grownKiB * 1024 <= held + kMemoryMarginBytes,
                 qPrintable(QStringLiteral("the peak memory grew by %1 KiB").arg(grownKiB)));
    }

    const UpdateResult result = fetch.result();
    QCOMPARE(result.received, endlessPath != "/info/pkx.info"); // else "no connection"
    QVERIFY(result.installerPath.isEmpty());
    QVERIFY(result.signature.isEmpty());
    QVERIFY(!QFileInfo::exists(UpdateService::installerFileName(config)));
    QVERIFY(server.requests.contains(QString::fromLatin1(endlessPath)));
}

void tst_UpdateCheck::userTempFolder_data()
{
    QTest::addColumn<QString>("before"); // what stands at the folder's path
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("open folder") << "open folder" << true;
    QTest::newRow("file") << "file" << false;
    QTest::newRow("link") << "link" << false;
}

void tst_UpdateCheck::userTempFolder()
{
    // The user's own folder, not the shared temporary one.
    const QString folder = UpdateSettings::userTempFolder();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(!cache.isEmpty());
    QVERIFY2(folder.startsWith(cache + u'/'), qPrintable(folder));
    QCOMPARE(UpdateSettings::read(QString(), folder).tempDir, folder);

    QFETCH(QString, before);
    QFETCH(bool, downloaded);
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QTemporaryDir elsewhere;
    if (before == QStringLiteral("open folder")) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    } else if (before == QStringLiteral("file")) {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (before == QStringLiteral("link")) {
        QVERIFY(QFile::link(elsewhere.path(), folder));
    }

    TestServer server(serverTls(QStringLiteral("server")));
    QVERIFY(server.listening());
    server.setRoute("/PortrikaProf6.exe", {200, kInstaller, {}, {}, {}});
    server.setRoute("/PortrikaProf6.exe.p7s", {200, m_signature, {}, {}, {}});
    UpdateConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.serverRoots = file(QStringLiteral("ca.pem"));
    config.tempDir = folder;
    const QString url = QStringLiteral("https://127.0.0.1:%1/PortrikaProf6.exe").arg(server.port());
    // The request's own event loop serves the server on this thread too.
    QByteArray signature;
    const QString path = UpdateService::downloadInstaller(url, config, &signature);
    QCOMPARE(!path.isEmpty(), downloaded);
    if (downloaded) {
        QCOMPARE(path, folder + QStringLiteral("/PortrikaProf6.exe"));
        QCOMPARE(int(QFileInfo(folder).permissions() & 0x7077), 0x7000); // mode 0700
    }
    // Nothing lands where a link leads.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    QDir(folder).removeRecursively();
    QFile::remove(folder);
}

// --- the signature check on its own

void tst_UpdateCheck::signature_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("roots");
    QTest::addColumn<bool>("valid");

    QTest::newRow("trusted signer") << "good"
                                    << "ca.pem" << true;
    QTest::newRow("root not configured") << "good"
                                         << "otherca.pem" << false;
    QTest::newRow("system roots only") << "good"
                                       << "" << false;
    QTest::newRow("other root's signer") << "rogue"
                                         << "ca.pem" << false;
    QTest::newRow("signer not for code") << "mail"
                                         << "ca.pem" << false;
    QTest::newRow("no signature") << "none"
                                  << "ca.pem" << false;
    QTest::newRow("junk") << "junk"
                          << "ca.pem" << false;
    QTest::newRow("cut signature") << "cut"
                                   << "ca.pem" << false;
    QTest::newRow("other content") << "other content"
                                   << "ca.pem" << false;
    QTest::newRow("roots file missing") << "good"
                                        << "missing.pem" << false;
}

void tst_UpdateCheck::signature()
{
    QFETCH(QString, which);
    QFETCH(QString, roots);
    QFETCH(bool, valid);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PortrikaProf6.exe"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(which == QStringLiteral("other content") ? kInstaller + "x" : kInstaller);
    f.close();

    QByteArray sig = m_signature;
    if (which == QStringLiteral("rogue"))
        sig = m_rogueSignature;
    else if (which == QStringLiteral("mail"))
        sig = m_mailSignature;
    else if (which == QStringLiteral("none"))
        sig.clear();
    else if (which == QStringLiteral("junk"))
        sig = QByteArray("not a signature at all").repeated(20);
    else if (which == QStringLiteral("cut"))
        sig.chop(sig.size() / 3);

    const QString reason =
        InstallerCheck::verifySignature(path, sig, roots.isEmpty() ? QString() : file(roots));
    QVERIFY2(reason.isEmpty() == valid, qPrintable(reason));
}

void tst_UpdateCheck::privateCopy()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("PortrikaProf6.exe"));
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kInstaller);
    f.close();
    QString folder;
    const QString copy = InstallerCheck::copyToPrivateFolder(source, dir.path(), &folder);
    QVERIFY(!copy.isEmpty());
    QCOMPARE(QFileInfo(copy).path(), folder);
    const auto folderPerms = QFileInfo(folder).permissions();
    QCOMPARE(int(folderPerms & 0x7077), 0x7000); // mode 0700
    QVERIFY(QFileInfo(copy).permissions() & QFileDevice::ExeOwner);
    QVERIFY(!(QFileInfo(copy).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
    QFile c(copy);
    QVERIFY(c.open(QIODevice::ReadOnly));
    QCOMPARE(c.readAll(), kInstaller);

    // A missing source gives nothing, and says which folder to clean up.
    QString folder2;
    QVERIFY(InstallerCheck::copyToPrivateFolder(dir.filePath(QStringLiteral("gone")), dir.path(),
                                                &folder2)
                .isEmpty());
    QVERIFY(!folder2.isEmpty());
}

void tst_UpdateCheck::runProgram()
{
    QString error;
    QVERIFY(RunProgram(QStringLiteral("/bin/true"), QString(), swShowNormal, &error));
    QVERIFY(error.isEmpty());

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("PortrikaProf6.exe"));
    QVERIFY(!RunProgram(missing, QString(), swShowNormal, &error));
    QCOMPARE(error, qt_error_string(ENOENT));

    // A file that may not be run is refused with the system's text.
    QFile f(missing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MZ");
    f.close();
    QVERIFY(!RunProgram(missing, QString(), swShowNormal, &error));
    QCOMPARE(error, qt_error_string(EACCES));
}

PORTRIKA_TEST_MAIN(tst_UpdateCheck)
#include "tst_updatecheck.moc"
