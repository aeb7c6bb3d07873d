// The program as a screen reader finds it: the built program, started as a user starts
// it, with the session's accessibility bus, walked through AT-SPI view by view by
// walk-accessible.py beside this file (the closed and open panel on every tab and tool,
// the gear's menu, the to-do list with the keyboard in it, every settings pane, the
// workflow editor's page), with one note kept. No control may be without a name, be
// named by a bare number, or be without a way to use it; the gear's menu and its items
// are in the tree with their keys; the to-do row that has the keyboard is the focused
// control, with its done state; Tab reaches every control of the workflow editor.
//
// Runs in an X session of its own, in the session's language and in Turkish
// ("ctest -R accessibility.tree").

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Shell/ShellTestSupport.h"

using namespace kyrozand::testing;

namespace {

class AccessibleTree : public OwnX11Session {
protected:
    void TearDown() override {
        if (program_.state() == QProcess::NotRunning)
            return;
        program_.terminate();
        if (!program_.waitForFinished(5000)) {
            program_.kill();
            program_.waitForFinished();
        }
    }

    QTemporaryDir home_;
    QProcess program_;
};

TEST_F(AccessibleTree, EveryViewNamesEveryControlAndTheMenuAndTheCurrentRowAreFound) {
    ASSERT_TRUE(home_.isValid());
    // The accessibility bus is the session's, as a desktop runs it: its name is owned
    // before the program or the walk asks for it (the entry asks its session for it).
    // One note, so the notes tool shows its list, its count and its editor.
    ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("data/KyroZand"))));
    QFile notes(home_.filePath(QStringLiteral("data/KyroZand/notes.json")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(
        R"({"notes": [{"createdAt": "2026-01-02T10:00:00Z", "id": "6F9619FF-8B86-4D11-B42D-00C04FC964FF",)"
        R"( "text": "Shopping\nmilk", "updatedAt": "2026-01-02T10:00:00Z"}], "version": 1})");
    notes.close();
    QProcessEnvironment environment = programEnvironment(home_);
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start(programPath(), {});
    ASSERT_TRUE(program_.waitForStarted());

    QProcess walk;
    walk.setProcessChannelMode(QProcess::MergedChannels);
    const auto left = zand::testing::entryTimeLeft();
    // The walker's own waits end a little before this entry's, so it says what never came.
    const qint64 seconds =
        std::max<qint64>(10, std::chrono::duration_cast<std::chrono::seconds>(left).count() - 15);
    walk.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(KYROZAND_ACCESSIBLE_WALK), QString::number(program_.processId()),
                QString::number(seconds)});
    ASSERT_TRUE(walk.waitForStarted());
    const bool ended = walk.waitForFinished(static_cast<int>(left.count()));
    const QString output = QString::fromUtf8(walk.readAll());
    ASSERT_TRUE(ended) << "the walk did not end:\n" << output.toStdString();
    EXPECT_EQ(walk.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(program_.state(), QProcess::Running) << "the program ended during the walk";
}

} // namespace
