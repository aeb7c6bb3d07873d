// Quitting while the mirror's first open is still starting the camera stack: GStreamer's
// first start in a fresh home builds its plugin registry, held here by the plugin
// scanner wrapper of mirror.slow-registry until the test lets it go. The program in a
// process of its own (this suite run again as that program: the application and the
// end main() gives it) opens the mirror and quits during the build, by Ctrl+Q in its
// panel or by SIGTERM (a logout). It must end with status 0 without waiting for the
// build, and never crash in what its end tears down (ctest -R mirror.quit-during-start).

#include "Shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Mirror/MirrorManager.h"
#include "KyroZandApp.h"
#include "Panel/PanelButton.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/QuitRequest.h"
#include "Support/TerminationSignals.h"

namespace kyrozand {
namespace {

using namespace testing;

const char* const kChildWay = "KYROZAND_MIRROR_QUIT_CHILD";

PanelButton* visibleTool(QWidget* panel, const QString& name) {
    for (PanelButton* button : panel->findChildren<PanelButton*>())
        if (button->text() == name && button->isVisible())
            return button;
    return nullptr;
}

// The program the parent test starts: the application as main() runs it, the mirror
// opened in its panel, then the quit the parent asked for once the registry build has
// begun. Ends the process itself.
TEST(MirrorQuitChild, OpensTheMirrorAndQuitsWhileTheCameraStackStarts) {
    const QByteArray way = qgetenv(kChildWay);
    if (way.isEmpty())
        GTEST_SKIP() << "the program of mirror.quit-during-start, started by that test";
    const QString started = qEnvironmentVariable("KYROZAND_SCANNER_STARTED");
    TerminationSignals signals;
    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_FALSE(shelf.panels().empty());
    DisplayShelfController* panel = shelf.panels().front().second.get();
    panel->setTab(QStringLiteral("Automations"));
    panel->expand(true);
    PanelButton* mirror = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (mirror = visibleTool(panel->panel(), QStringLiteral("Mirror"))); }));
    mirror->click();
    ASSERT_NE(MirrorManager::sharedIfMade(), nullptr) << "the mirror tool made no mirror";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }))
        << "the camera stack's start never reached the registry build";
    std::fputs("child: the registry build has begun\n", stderr);
    std::fflush(stderr);
    if (way == "ctrl-q") {
        // In the panel, with the keyboard, as the user presses it.
        QTimer::singleShot(0, [panel] {
            panel->expand(true);
            if (waitUntil([&] { return panel->isKey(); }))
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
            else
                std::fputs("child: the panel never took the keyboard\n", stderr);
        });
    }
    const int status = app.run();
    // What main() does after the run.
    QuitRequest::endOfRun(status);
    std::fprintf(stderr, "child: the run ended (%d) with nothing left behind\n", status);
    std::fflush(stderr);
    ::_exit(3);
}

// Run inside scripts/test-session, with the real scanner named.
TEST(MirrorQuitTest, AQuitWhileTheCameraStackStartsEndsAtOnceWithStatusZero) {
    const QString realScanner = qEnvironmentVariable("KYROZAND_REAL_SCANNER");
    if (realScanner.isEmpty() || qEnvironmentVariableIsSet(kChildWay))
        GTEST_SKIP() << "starts the program with a held scanner (ctest -R mirror.quit-during-start)";
    if (!QFileInfo(realScanner).isExecutable())
        GTEST_SKIP() << "no GStreamer plugin scanner at " << realScanner.toStdString();
    for (const char* way : {"ctrl-q", "SIGTERM"}) {
        SCOPED_TRACE(way);
        QTemporaryDir home;
        const QString started = home.filePath(QStringLiteral("scanner-started"));
        const QString release = home.filePath(QStringLiteral("scanner-release"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // A fresh home: GStreamer has no registry yet, and its build is held.
        environment.insert(QStringLiteral("GST_REGISTRY_1_0"), home.filePath(QStringLiteral("registry.bin")));
        environment.insert(QStringLiteral("GST_PLUGIN_SCANNER_1_0"),
                           QStringLiteral(ZAND_TEST_FIXTURES "/mirror/held-plugin-scanner"));
        environment.insert(QStringLiteral("KYROZAND_SCANNER_STARTED"), started);
        environment.insert(QStringLiteral("KYROZAND_SCANNER_RELEASE"), release);
        environment.insert(QString::fromLatin1(kChildWay), QString::fromLatin1(way).toLower());
        // Let go however this case ends, so no held scanner outlives the test.
        struct Release {
            QString path;
            ~Release() { QFile(path).open(QIODevice::WriteOnly); }
        } letGo{release};

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=MirrorQuitChild.*")});
        ASSERT_TRUE(program.waitForStarted());
        QByteArray log;
        const auto childSaid = [&](const char* line) {
            return waitUntil([&] {
                       log += program.readAllStandardError();
                       return log.contains(line) || program.state() == QProcess::NotRunning;
                   }) &&
                   log.contains(line);
        };
        ASSERT_TRUE(childSaid("child: the registry build has begun")) << log.toStdString();
        ASSERT_TRUE(QFileInfo::exists(started));
        QElapsedTimer ending;
        ending.start();
        // A logout comes at any time; Ctrl+Q the child presses itself.
        if (QByteArray(way) == "SIGTERM")
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        // The scanner stays held for two minutes: a program that waited for it would
        // still be running.
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }))
            << "the quit waited for the registry build";
        log += program.readAllStandardError();
        EXPECT_FALSE(QFileInfo::exists(release));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(
            log.contains("KyroZand: work still starting on another thread is left behind; quitting now"))
            << log.toStdString();
        std::printf("%s: ended %lld ms after the quit was asked\n", way,
                    static_cast<long long>(ending.elapsed()));
    }
}

} // namespace
} // namespace kyrozand
