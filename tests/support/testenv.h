#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtTest>

// Points every folder the program writes to (data folder, registry stores,
// temporary folder, config) into one fresh temporary directory. Created
// before the application object, so Qt sees the changed environment.
class TestEnv
{
public:
    TestEnv();
    // Removes the whole directory again, whatever the tests left in it.
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;
    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] QString dataHome() const { return m_root + QStringLiteral("/data"); }
    // What the program's data folder becomes.
    [[nodiscard]] QString dataFolder() const { return dataHome() + QStringLiteral("/Portrika"); }
    // The data folder as the program finds or makes it at start
    // (ClientRoutines::GetDataFolder); tests of a service pass it in where the
    // program's start would. Empty when it could not be made.
    [[nodiscard]] QString makeDataFolder() const;
    // "pkx.ini" in the data folder: the stored positions and the paper.
    [[nodiscard]] QString pkxIni() const { return dataFolder() + QStringLiteral("/pkx.ini"); }
    [[nodiscard]] QString tempDir() const { return m_root + QStringLiteral("/tmp"); }
    [[nodiscard]] QString userRegistry() const
    {
        return m_root + QStringLiteral("/registry-user.ini");
    }
    [[nodiscard]] QString machineRegistry() const
    {
        return m_root + QStringLiteral("/registry-machine.ini");
    }
    // A folder inside the environment, created on demand.
    [[nodiscard]] QString path(const QString &name) const;

private:
    QString m_root;
    QByteArray m_savedTmpDir;
    QByteArray m_savedHome;
};

// Like QTEST_MAIN, with the test environment set up first. Without Qt Test's
// source path (QFINDTESTDATA is not used): the build folder's name would make
// every test's object differ from one checkout to another.
#define PORTRIKA_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnv env;                                                                               \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// The same for test programs that link no widgets (tests/core): a
// QGuiApplication on the offscreen platform.
#define PORTRIKA_CORE_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnv env;                                                                               \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// The environment of the running test program.
TestEnv &testEnv();

// The checkout, the build folder and the batch command, as ctest passes them
// in the environment. Empty when a test program runs outside ctest.
QString sourceDir();
QString binaryDir();
QString batchProgram();
