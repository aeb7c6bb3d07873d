#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "Support/LoginItem.h"
#include "Support/ProgramIdentity.h"

using namespace kyrozand;

TEST(LoginItem, TheExecLineQuotesThePathAsOneArgument) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/KyroZand", R"("/usr/bin/KyroZand")"},
        {"/opt/my apps/KyroZand", R"("/opt/my apps/KyroZand")"},
        {R"(/opt/a"b`c$d/KyroZand)", R"("/opt/a\\"b\\`c\\$d/KyroZand")"},
        {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
        {"/opt/100%/KyroZand", R"("/opt/100%%/KyroZand")"},
        {"/opt/a\tb/KyroZand", R"("/opt/a\tb/KyroZand")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginItem::execLine(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
        // Read back as a desktop reads it, the line starts that very path.
        EXPECT_EQ(LoginItem::execProgram(QString::fromUtf8(c.exec)), QString::fromUtf8(c.path)) << c.path;
    }
}

TEST(LoginItem, AHiddenOrForeignEntryDoesNotCountAsEnabled) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/autostart/kyrozand.desktop");
    LoginItem item(path, QStringLiteral("/usr/bin/KyroZand"));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_FALSE(item.setEnabled(true).has_value());
    EXPECT_TRUE(item.isEnabled());

    const struct {
        const char* content;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/KyroZand\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/KyroZand\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/KyroZand\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.content;
    }
    // Turning it off when it is already off is no failure.
    EXPECT_FALSE(item.setEnabled(false).has_value());
    EXPECT_FALSE(item.setEnabled(false).has_value());
    EXPECT_FALSE(item.isEnabled());

    LoginItem broken(path, QStringLiteral("/usr/bin/Kyro\nZand"));
    EXPECT_TRUE(broken.setEnabled(true).has_value());
    EXPECT_FALSE(broken.isEnabled());
}

// The entry as the desktop reads it: valid for desktop-file-validate whatever the
// program's path holds, with the program's icon and comment.
TEST(LoginItem, TheEntryIsValidAndCarriesTheIconAndComment) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/autostart/kyrozand.desktop");
    const struct {
        const char* executable;
        const char* icon;
    } cases[] = {
        {"/usr/bin/KyroZand", "org.kyrozand.KyroZand"},
        {"/home/me/my apps/bin/KyroZand",
         "/home/me/my apps/share/icons/hicolor/256x256/apps/org.kyrozand.KyroZand.png"},
        {R"(/opt/a"b`c$d\e f/bin/KyroZand)", R"(/opt/a"b`c$d\e%f/share/icon.png)"},
    };
    for (const auto& c : cases) {
        // Each program's own entry: the one before belongs to another program.
        QFile::remove(path);
        LoginItem item(path, QString::fromUtf8(c.executable), QString::fromUtf8(c.icon));
        ASSERT_FALSE(item.setEnabled(true).has_value()) << c.executable;
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(validate))
            << "desktop-file-validate is part of the test tool chain";
        EXPECT_EQ(validate.exitCode(), 0) << c.executable << ": " << validate.readAll().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") +
                                   LoginItem::execLine(QString::fromUtf8(c.executable)) + QLatin1Char('\n')))
            << entry.toStdString();
        QString icon = QString::fromUtf8(c.icon);
        icon.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=") + icon + QLatin1Char('\n')))
            << entry.toStdString();
        EXPECT_TRUE(
            entry.contains(QStringLiteral("\nComment=") + ProgramIdentity::comment + QLatin1Char('\n')));
        EXPECT_EQ(item.entry().state, LoginItem::Entry::State::ours) << c.executable;
    }
}

namespace {

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Only an entry that starts this very program (by its path, through a link, or through
// env) is ours. An entry of another copy (a build folder's), of a prefix since removed,
// of another program or of nothing reads as what it starts, and stays byte for byte:
// turning launch at login off never removes it, and on replaces it only when given that
// entry as it still reads.
TEST(LoginItem, OnlyAnEntryThatStartsThisProgramIsOursAndNoOtherIsTouchedUnasked) {
    QTemporaryDir dir;
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString program = dir.filePath(QStringLiteral("prefix/bin/KyroZand"));
    writeFile(program, "#!/bin/sh\n", runnable);
    const QString copy = dir.filePath(QStringLiteral("build/bin/KyroZand"));
    writeFile(copy, "#!/bin/sh\n", runnable);
    const QString link = dir.filePath(QStringLiteral("bin/kyrozand"));
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(program, link));
    const QString removed = dir.filePath(QStringLiteral("old-prefix/bin/KyroZand"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(shell.isEmpty());
    const QString path = dir.filePath(QStringLiteral("autostart/kyrozand.desktop"));
    LoginItem item(path, program);

    using State = LoginItem::Entry::State;
    const auto exec = [](const QString& line) {
        return ("[Desktop Entry]\nType=Application\nExec=" + line + "\n").toUtf8();
    };
    const struct {
        const char* name;
        QByteArray content;
        State state;
        QString program;
        bool found;
    } cases[] = {
        {"this program", exec(LoginItem::execLine(program)), State::ours, program, true},
        {"this program through a link", exec(link), State::ours, link, true},
        {"this program through env", exec("env QT_SCALE_FACTOR=2 " + LoginItem::execLine(program) + " %U"),
         State::ours, program, true},
        {"this program, switched off", exec(program) + "Hidden=true\n", State::oursSwitchedOff, program,
         true},
        {"the build folder's copy", exec(LoginItem::execLine(copy)), State::other, copy, true},
        {"a removed prefix", exec(removed), State::other, removed, false},
        {"another program, by name", exec(QStringLiteral("sh -c 'sleep 1'")), State::other, shell, true},
        {"a program not on the search path", exec(QStringLiteral("no-such-kyrozand-helper")), State::other,
         QStringLiteral("no-such-kyrozand-helper"), false},
        {"no program", "[Desktop Entry]\nType=Application\nName=KyroZand\n", State::other, QString(), false},
        {"a quote left open", exec("\"" + program), State::other, QString(), false},
        {"no desktop entry", "Exec=" + program.toUtf8() + "\n", State::unreadable, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.content);
        const LoginItem::Entry entry = item.entry();
        EXPECT_EQ(entry.state, c.state);
        EXPECT_EQ(entry.program, c.program);
        EXPECT_EQ(entry.programFound, c.found);
        EXPECT_EQ(item.isEnabled(), c.state == State::ours);
        if (c.state == State::ours || c.state == State::oursSwitchedOff) {
            // The user wrote it: switched off and on by its Hidden key, kept otherwise as
            // written, with its permissions.
            const QFile::Permissions permissions = QFileInfo(path).permissions();
            EXPECT_FALSE(item.setEnabled(false).has_value());
            EXPECT_EQ(item.entry().state, State::oursSwitchedOff);
            const QByteArray off = readFile(path);
            EXPECT_EQ(off.count("Hidden=true\n"), 1) << off.toStdString();
            EXPECT_EQ(QFileInfo(path).permissions(), permissions);
            EXPECT_FALSE(item.setEnabled(true).has_value());
            EXPECT_TRUE(item.isEnabled());
            QByteArray on = c.content;
            EXPECT_EQ(readFile(path), on.replace("Hidden=true\n", ""));
            EXPECT_FALSE(item.setEnabled(false).has_value());
            EXPECT_EQ(readFile(path).count("Hidden=true\n"), 1);
            EXPECT_FALSE(item.isEnabled());
            continue;
        }
        EXPECT_TRUE(item.setEnabled(false).has_value());
        EXPECT_TRUE(item.setEnabled(true).has_value());
        // Asked to replace an entry that no longer reads as it did: refused too.
        LoginItem::Entry stale = entry;
        stale.program += QStringLiteral("-before");
        EXPECT_TRUE(item.setEnabled(true, stale).has_value());
        EXPECT_EQ(readFile(path), c.content);
        // Asked with the entry as it reads: replaced by this program's.
        EXPECT_FALSE(item.setEnabled(true, entry).has_value());
        EXPECT_TRUE(item.isEnabled());
    }
    // An entry the user keeps elsewhere and links to: its file is switched off, keeping
    // its permissions, and the link stays.
    const QString kept = dir.filePath(QStringLiteral("dotfiles/kyrozand.desktop"));
    writeFile(kept, exec(program), QFile::ReadOwner | QFile::WriteOwner);
    const QFile::Permissions keptPermissions = QFileInfo(kept).permissions();
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(kept, path));
    EXPECT_FALSE(item.setEnabled(false).has_value());
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(item.entry().state, State::oursSwitchedOff);
    EXPECT_EQ(QFileInfo(kept).permissions(), keptPermissions);
    QFile::remove(path);

    // The entry the program wrote for itself is removed again.
    QFile::remove(path);
    ASSERT_FALSE(item.setEnabled(true).has_value());
    EXPECT_FALSE(item.setEnabled(false).has_value());
    EXPECT_FALSE(QFile::exists(path));
}
