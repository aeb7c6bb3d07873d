/*
 * Starts the built shortcuts tool as a child process and checks its `list` and `run` commands by
 * exit status, standard output and standard error. The child gets a temporary folder as
 * XDG_DATA_HOME, and the tests put their scripts in KyroZand/Shortcuts beneath it. Scripts made by
 * the fixture's helper append their arguments to a marker file in the same temporary folder, so a
 * test can tell whether a shortcut ran and what it was given. SetUp makes the folder first,
 * because the scripts are written straight into it.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Shell/ShellTestSupport.h"
#include "Shortcuts/ShortcutsTestSupport.h"

using namespace kyrozand::testing;

namespace {

const QString kTool = QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-shortcuts");

// What one run of the tool left behind. A status of -1 means the process did not exit normally, so
// a crash matches none of the codes the tests expect.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The real tool in a data folder of its own.
class ShortcutsToolTest : public ::testing::Test {
protected:
    QTemporaryDir data;
    [[nodiscard]] QString folder() const { return data.filePath(QStringLiteral("KyroZand/Shortcuts")); }
    [[nodiscard]] QString marker() const { return data.filePath(QStringLiteral("marker")); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }

    // A script that leaves the marker with its arguments and exits with `status`.
    void script(const QString& name, int status = 0, QFile::Permissions permissions = kExecutable) {
        // printf repeats its format for each argument, so the marker gets the argument count and
        // then each argument, every one followed by a bar. A run without arguments adds "0|". The
        // text is appended, so several runs add up in one file.
        writeFile(folder() + QLatin1Char('/') + name,
                  "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + QFile::encodeName(marker()) + "'\nexit " +
                      QByteArray::number(status) + "\n",
                  permissions);
    }

    Result tool(const QStringList& arguments) const {
        QProcess process;
        // Starts from the test's own environment and replaces only the data folder, so PATH and
        // the rest still reach the tool and its scripts.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(environment);
        // Some scripts below touch a relative "marker". Started from here, that name is the same
        // file marker() returns.
        process.setWorkingDirectory(data.path());
        process.start(kTool, arguments);
        kyrozand::testing::finishesWithinEntry(process);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

TEST_F(ShortcutsToolTest, ListsTheNamesRunAccepts) {
    script(QStringLiteral("Morning Routine"));
    script(QStringLiteral("beta"));
    script(QStringLiteral("Zed"));
    script(QStringLiteral("\u00C9t\u00E9"));
    script(QStringLiteral("<b>x<\\b>"));
    // Readable and writable but not executable: it must be missing from the list and from the
    // messages too.
    script(QStringLiteral("not executable"), 0, QFile::ReadOwner | QFile::WriteOwner);
    script(QStringLiteral("-h"));
    script(QStringLiteral(" leading"));
    // U+3000 is a blank outside ASCII, so a check for the plain space alone would let this name
    // through.
    script(QStringLiteral("trailing\u3000"));
    script(QStringLiteral("tab\tinside"));
    script(QStringLiteral("line\nbreak"));
    script(QStringLiteral("c1\u0085control"));
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("a folder")));
    // A link counts by what it leads to: the one to beta is listed under its own name, the
    // dangling one is left out without a message.
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/beta"), folder() + QStringLiteral("/link to beta")));
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/nowhere"), folder() + QStringLiteral("/dangling")));
    // A name that is not UTF-8.
    const QByteArray bad = QFile::encodeName(folder()) + "/bad\xff";
    // Made with open(2) because the lone byte 0xff would not survive a trip through QString. Mode
    // 0755 makes the file executable, so its name is the reason it is left out.
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const Result result = tool({QStringLiteral("list")});
    ::unlink(bad.constData()); // a name the temporary folder's clean-up cannot spell
    EXPECT_EQ(result.status, 0);
    // The order is by UTF-8 bytes, not by language: "<" is 0x3C, "M" 0x4D, "Z" 0x5A, "b" 0x62, and
    // the accented capital starts with 0xC3, so it comes last.
    EXPECT_EQ(
        result.out,
        QStringLiteral("<b>x<\\b>\nMorning Routine\nZed\nbeta\nlink to beta\n\u00C9t\u00E9\n").toUtf8());
    // Each executable left out for its name is told, one line each as it can be shown,
    // in byte order, up to five; the rest are counted. The file that cannot be run is
    // no shortcut and is not told.
    EXPECT_EQ(
        QString::fromUtf8(result.err),
        QStringLiteral(
            "The file \u201C leading\u201D in the Shortcuts folder gets no button: its name starts or "
            "ends with a blank.\n"
            "The file \u201C-h\u201D in the Shortcuts folder gets no button: its name starts with "
            "\u201C-\u201D and would be read as an option.\n"
            "The file \u201Cbad\uFFFD\u201D in the Shortcuts folder gets no button: its name is not UTF-8 "
            "text.\n"
            "The file \u201Cc1\uFFFDcontrol\u201D in the Shortcuts folder gets no button: its name holds a "
            "control character.\n"
            "The file \u201Cline\u240Abreak\u201D in the Shortcuts folder gets no button: its name holds a "
            "line break.\n"
            "2 more files in the Shortcuts folder get no button for their names.\n"));
}

// A folder that does not exist is an empty list, not an error. SetUp made it, so it has to be
// removed here.
TEST_F(ShortcutsToolTest, ListsNothingWithoutTheFolder) {
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    const Result result = tool({QStringLiteral("list")});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(ShortcutsToolTest, RunsTheShortcutWithItsNameAsTheOnlyArgument) {
    script(QStringLiteral("Fine"), 0);
    script(QStringLiteral("Seven"), 7);
    Result result = tool({QStringLiteral("run"), QStringLiteral("Fine")});
    EXPECT_EQ(result.status, 0);
    result = tool({QStringLiteral("run"), QStringLiteral("Seven")});
    // The script's own exit status comes back as the status of the tool.
    EXPECT_EQ(result.status, 7);
    QFile log(marker());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("0|0|")); // no arguments beyond the name
}

// As in a shell, 127 means nothing by that name and 126 means it is there but cannot be run, which
// covers a plain file and a folder alike.
TEST_F(ShortcutsToolTest, MissingAndUnrunnableShortcuts) {
    script(QStringLiteral("plain"), 0, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("dir")));
    struct Case {
        QString name;
        int status;
    };
    for (const Case& c : {Case{QStringLiteral("nope"), 127}, Case{QStringLiteral("plain"), 126},
                          Case{QStringLiteral("dir"), 126}}) {
        const Result result = tool({QStringLiteral("run"), c.name});
        EXPECT_EQ(result.status, c.status) << c.name.toStdString();
        EXPECT_TRUE(result.err.endsWith('\n')) << c.name.toStdString();
        // Together with the check above, this asks for exactly one complete line.
        EXPECT_EQ(result.err.count('\n'), 1) << c.name.toStdString();
    }
}

TEST_F(ShortcutsToolTest, RefusesNamesThatAreNotPlainNames) {
    // Each of these, were it taken as a path or an option, would reach a script that
    // leaves the marker.
    script(QStringLiteral("x"));
    writeFile(data.filePath(QStringLiteral("x")), "#!/bin/sh\ntouch marker\n", kExecutable);
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("a")));
    writeFile(folder() + QStringLiteral("/a/b"), "#!/bin/sh\ntouch marker\n", kExecutable);
    // An executable "-h" really exists, so a refusal below is due to the name and not to a missing
    // file.
    script(QStringLiteral("-h"));
    for (const QString& name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"),
          QStringLiteral("-h"), QStringLiteral("x\n"), QStringLiteral("x\u0085"), QStringLiteral("\u007Fx"),
          folder() + QStringLiteral("/x")}) {
        const Result result = tool({QStringLiteral("run"), name});
        // Status 2 keeps a refused name apart from 127 and 126, which answer names that were
        // looked up.
        EXPECT_EQ(result.status, 2) << name.toStdString();
        EXPECT_EQ(result.err.count('\n'), 1) << name.toStdString();
        // Nothing removes the marker between rounds, so once a script has run, this fails for
        // every later name as well.
        EXPECT_FALSE(QFile::exists(marker())) << name.toStdString();
    }
    // No command, no name and one name too many end with the same status as a refused name.
    EXPECT_EQ(tool({}).status, 2);
    EXPECT_EQ(tool({QStringLiteral("run")}).status, 2);
    EXPECT_EQ(tool({QStringLiteral("run"), QStringLiteral("x"), QStringLiteral("y")}).status, 2);
}

} // namespace
