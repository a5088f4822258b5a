#include "platform/registry.h"
#include "testenv.h"

#include <QApplication>
#include <QFileInfo>

class TestRegistry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsNeverCreate();
    void noHomeNoStoreAtRoot();
};

void TestRegistry::readsNeverCreate()
{
    const QString store = Registry::storeFile(RegRoot::CurrentUser);
    QString value;
    QVERIFY(!Registry::readString(RegRoot::CurrentUser, QStringLiteral("Software\\P"),
                                  QStringLiteral("x"), &value));
    QVERIFY(!QFileInfo::exists(store));
    QVERIFY(Registry::writeString(RegRoot::CurrentUser, QStringLiteral("Software/P/"),
                                  QStringLiteral("x"), QStringLiteral("1")));
    int number = 0;
    QVERIFY(Registry::readInteger(RegRoot::CurrentUser, QStringLiteral("software\\p"),
                                  QStringLiteral("X"), &number));
    QCOMPARE(number, 1);
}

// With no home folder the user store would land in a folder made at the
// file-system root; there is no store then, and writes report failure.
void TestRegistry::noHomeNoStoreAtRoot()
{
    if (QFileInfo::exists(QStringLiteral("/.config")))
        QSKIP("this machine has a /.config folder");
    const QByteArray user = qgetenv("PORTRIKA_REGISTRY_USER");
    // Only the variable is borrowed; the real home folder is never touched.
    const QByteArray home = qEnvironmentVariable("HOME").toLocal8Bit();
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("PORTRIKA_REGISTRY_USER");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/");
    const QString store = Registry::storeFile(RegRoot::CurrentUser);
    const bool written = Registry::writeString(RegRoot::CurrentUser, QStringLiteral("Software\\P"),
                                               QStringLiteral("x"), QStringLiteral("1"));
    qputenv("PORTRIKA_REGISTRY_USER", user);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(store, QString());
    QVERIFY(!written);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/.config")));
}

PORTRIKA_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"
