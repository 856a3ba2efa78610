// Test entry: every test program runs on the offscreen Qt platform with its own
// HOME and XDG folders, so no test reads or writes the user's real settings,
// and every test starts from the state of a first start of the program.
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>

// A test program that needs its own application class defines this function.
__attribute__((weak)) QApplication *makeTestApplication(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

namespace {
// Runs between tests, so no test reads what an earlier one left behind.
class TFreshState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { testsupport::resetProgramState(); }
};
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home(QDir::tempPath() + "/lumacor-test-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    const struct { const char *name; const char *sub; } vars[] = {
        {"HOME", ""}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"}, {"XDG_RUNTIME_DIR", "/runtime"}, {"TMPDIR", "/tmp"}};
    for (const auto &v : vars) {
        const QByteArray path = root + v.sub;
        QDir().mkpath(QString::fromLocal8Bit(path));
        setenv(v.name, path.constData(), 1);
    }
    QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    std::unique_ptr<QApplication> app(makeTestApplication(argc, argv));
    QApplication::setOrganizationName("Darvik");
    QApplication::setApplicationName("Qor2006 Lumacor");
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshState);
    return RUN_ALL_TESTS();
}
