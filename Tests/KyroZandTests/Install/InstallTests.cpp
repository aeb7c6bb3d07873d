// KyroZand installed as a user installs it ("ctest -R install.prefix", in an X session
// of its own): `cmake --install` into a prefix with a space in its path, the desktop
// entry and metainfo checked by the desktop's own validators, the installed program
// started with a fresh home, its parts found in the prefix, its windows carrying the
// icon, "Launch at login" switched on through the accessibility bus as a person's
// assistive tool would, and scripts/uninstall leaving nothing behind.

#include "Shell/ShellTestSupport.h"

#include "Settings/GeneralSettingsView.h"
#include "Support/LoginItem.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include "EntryDeadline.h"

using namespace kyrozand::testing;

namespace {

const QString kBuildDir = QStringLiteral(KYROZAND_BUILD_DIR);
const QString kAppId = QStringLiteral("org.kyrozand.KyroZand");

struct Result {
    int exitCode = -1;
    QString output;
};

Result runIn(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             int timeoutMs = -1) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Until the entry's deadline unless told otherwise; one that has not ended by then
    // reads as a failure (-1).
    if (!process.waitForFinished(timeoutMs < 0 ? static_cast<int>(zand::testing::entryTimeLeft().count())
                                               : timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of a key in a desktop entry's main group.
QString entryValue(const QString& entry, const QString& key) {
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    return line.match(entry).captured(1);
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// The files the process has mapped (its program, libraries and modules).
QStringList mappedFiles(qint64 pid) {
    QStringList files;
    for (const QString& line : readText(QStringLiteral("/proc/%1/maps").arg(pid)).split(QLatin1Char('\n'))) {
        const int slash = line.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            files.append(line.mid(slash));
    }
    files.removeDuplicates();
    return files;
}

// The programs of the process's children.
QStringList childPrograms(qint64 pid) {
    QStringList programs;
    const QString children = readText(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QString& child : children.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        programs.append(QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget());
    return programs;
}

QStringList windowsOf(qint64 pid) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QStringLiteral(".")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_INSTALL_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R install.prefix)";
        ASSERT_TRUE(root.isValid());
        prefix = root.filePath(QStringLiteral("pre fix"));
        home = root.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // The user's session as the installed program sees it: a home of its own, no XDG
    // folders pointing elsewhere.
    QProcessEnvironment userEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return environment;
    }

    QTemporaryDir root;
    QString prefix;
    QString home;
    QProcess program;
};

} // namespace

TEST_F(InstallTest, InstallsStartsFromThePrefixStartsAtLoginAndUninstallsCleanly) {
    // --- install -------------------------------------------------------------------
    // Another program's desktop entry: its folders were there before and must stay.
    const QString otherEntry = prefix + QStringLiteral("/share/applications/other-program.desktop");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(otherEntry).path()));
    {
        QFile other(otherEntry);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\n");
    }
    const Result install =
        runIn(QStringLiteral(KYROZAND_CMAKE_COMMAND),
              {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    for (const QString& part :
         {QStringLiteral("bin/KyroZand"), QStringLiteral("libexec/kyrozand/ZandModuleRunner"),
          QStringLiteral("libexec/kyrozand/kyrozand-media-adapter"),
          QStringLiteral("libexec/kyrozand/kyrozand-banner"),
          QStringLiteral("libexec/kyrozand/kyrozand-shortcuts"),
          QStringLiteral("libexec/kyrozand/kyrozand-plugin-guard"),
          QStringLiteral("lib/kyrozand/libkyrozand_calendar_eds.so"),
          QStringLiteral("share/kyrozand/Modules/HelloZand.kyrozandmodule"),
          QStringLiteral("share/icons/hicolor/scalable/apps/org.kyrozand.KyroZand.svg"),
          QStringLiteral("share/icons/hicolor/16x16/apps/org.kyrozand.KyroZand.png"),
          QStringLiteral("share/icons/hicolor/256x256/apps/org.kyrozand.KyroZand.png")})
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + part)) << part.toStdString();

    // --- the desktop entry and the metainfo, as the desktop's own tools read them -------
    const QString entryFile =
        prefix + QStringLiteral("/share/applications/") + kAppId + QStringLiteral(".desktop");
    const QString metainfoFile =
        prefix + QStringLiteral("/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
    const Result entryCheck = runIn(QStringLiteral("desktop-file-validate"), {entryFile});
    EXPECT_EQ(entryCheck.exitCode, 0) << entryCheck.output.toStdString();
    EXPECT_TRUE(entryCheck.output.trimmed().isEmpty()) << entryCheck.output.toStdString();
    const Result metainfoCheck =
        runIn(QStringLiteral("appstreamcli"),
              {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfoFile});
    EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.output.toStdString();
    const QString entry = readText(entryFile);
    // The prefix's path has a space: quoted, it is one argument.
    EXPECT_EQ(entryValue(entry, QStringLiteral("Exec")),
              QLatin1Char('"') + prefix + QStringLiteral("/bin/KyroZand\""));
    EXPECT_EQ(entryValue(entry, QStringLiteral("Icon")), kAppId);
    EXPECT_EQ(entryValue(entry, QStringLiteral("StartupWMClass")), QStringLiteral("KyroZand"));

    // --- the installed program, started by a user ---------------------------------------
    // The accessibility bus is the session's, as a desktop runs it: owned before the
    // program and the screen reader's calls start (the entry asks its session for it).
    program.setProcessEnvironment(userEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(prefix + QStringLiteral("/bin/KyroZand"), {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    ASSERT_TRUE(waitUntil([&] {
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid),
                     QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")})
                    .isEmpty();
    }));

    // Its modules and helpers come from the prefix, nothing from the build folder.
    const QString calendarModule = prefix + QStringLiteral("/lib/kyrozand/libkyrozand_calendar_eds.so");
    EXPECT_TRUE(waitUntil([&] { return mappedFiles(pid).contains(calendarModule); }));
    EXPECT_TRUE(waitUntil([&] {
        const QStringList children = childPrograms(pid);
        return std::any_of(children.begin(), children.end(), [&](const QString& child) {
            return child.startsWith(prefix + QStringLiteral("/libexec/kyrozand/"));
        });
    })) << childPrograms(pid).join(QLatin1Char(' ')).toStdString();
    for (const QString& file : mappedFiles(pid) + childPrograms(pid))
        EXPECT_FALSE(file.startsWith(kBuildDir + QLatin1Char('/'))) << file.toStdString();

    // --- "Launch at login", from the panel's gear (this session shows no system tray) ---
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    const QString press = QStringLiteral(KYROZAND_INSTALL_TEST_DIR "/press-accessible.py");
    const auto shownWindows = [&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(pid), QString()})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype windowsBeforeMenu = shownWindows();
    const Result gear =
        runIn(press, {QString::number(pid), QStringLiteral("push button"), QStringLiteral("Settings")},
              userEnvironment());
    ASSERT_EQ(gear.exitCode, 0) << gear.output.toStdString();
    // A popup menu is not in the accessible tree; its keys are: from the bottom, past
    // "Quit KyroZand", to "Settings…". They go to the menu once it is shown.
    ASSERT_TRUE(waitUntil([&] { return shownWindows() > windowsBeforeMenu; }))
        << "the gear's menu did not show";
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    const Result pressed =
        runIn(press,
              {QString::number(pid), QStringLiteral("check box"), QStringLiteral("Launch at login"),
               // Installed, the pane has nothing to say beside the switch.
               QStringLiteral("--absent"), QStringLiteral("label"),
               kyrozand::GeneralSettingsView::notInstalledText()},
              userEnvironment());
    ASSERT_EQ(pressed.exitCode, 0) << pressed.output.toStdString();
    const QString autostartFile = home + QStringLiteral("/.config/autostart/kyrozand.desktop");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(autostartFile); }));
    const QString autostart = readText(autostartFile);
    EXPECT_EQ(entryValue(autostart, QStringLiteral("Exec")),
              QLatin1Char('"') + prefix + QStringLiteral("/bin/KyroZand\""));
    EXPECT_EQ(entryValue(autostart, QStringLiteral("Comment")), entryValue(entry, QStringLiteral("Comment")));
    // The prefix's share folder is not among this session's data folders, so the icon
    // is named by its file.
    EXPECT_EQ(entryValue(autostart, QStringLiteral("Icon")),
              prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/org.kyrozand.KyroZand.png"));
    const Result autostartCheck = runIn(QStringLiteral("desktop-file-validate"), {autostartFile});
    EXPECT_EQ(autostartCheck.exitCode, 0) << autostartCheck.output.toStdString();

    // Every window of the program carries the icon and the class the entry names.
    const QStringList windows = windowsOf(pid);
    ASSERT_GE(windows.size(), 2); // a panel and the settings window at least
    int fullIcons = 0;
    for (const QString& window : windows) {
        const QString properties =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON"), QStringLiteral("WM_CLASS")});
        EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_ICON(CARDINAL) = ")))
            << properties.toStdString();
        EXPECT_TRUE(properties.contains(QStringLiteral("\"KyroZand\", \"KyroZand\"")))
            << properties.toStdString();
        fullIcons += properties.contains(QStringLiteral("Icon (32 x 32)")) ? 1 : 0;
    }
    // The panels carry the smallest size only; the settings window the whole set (xprop
    // does not print the whole set's 360 KB, so a middle size tells).
    EXPECT_GE(fullIcons, 1);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }))
        << "SIGTERM did not end it";

    // --- removal --------------------------------------------------------------------
    const Result uninstall =
        runIn(QStringLiteral(KYROZAND_SOURCE_DIR "/scripts/uninstall"), {prefix}, userEnvironment());
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    EXPECT_EQ(filesUnder(prefix), QStringList{otherEntry});
    // Nothing the install made is left, folders included; the folders that were there
    // before stay.
    QStringList folders;
    for (QDirIterator it(prefix, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        folders.append(QDir(prefix).relativeFilePath(it.next()));
    folders.sort();
    EXPECT_EQ(folders, QStringList({QStringLiteral("share"), QStringLiteral("share/applications")}));
    // The instance locks were the program's, for while it ran; the settings and data
    // are the user's and stay, and the script names only folders that are there.
    const QString settings = home + QStringLiteral("/.config/KyroZand");
    const QString data = home + QStringLiteral("/.local/share/KyroZand");
    for (const QString& folder : {settings, data}) {
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/instance.lock"))) << folder.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/instance.socket"))) << folder.toStdString();
        EXPECT_EQ(uninstall.output.contains(folder), QFileInfo::exists(folder))
            << folder.toStdString() << "\n"
            << uninstall.output.toStdString();
    }
    EXPECT_FALSE(uninstall.output.contains(QStringLiteral("still running")))
        << uninstall.output.toStdString();
    // The login entry started the removed program, so it went with it.
    EXPECT_FALSE(QFileInfo::exists(autostartFile));
}

namespace {

struct OddPrefix {
    const char* name;
    const char* folder; // the prefix's last folder
};

class UninstallLoginEntry : public ::testing::TestWithParam<OddPrefix> {
protected:
    // An installed prefix as the script sees it: the program and the manifest listing it.
    void install(const QString& prefix) const {
        ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/share/kyrozand")));
        QFile program(prefix + QStringLiteral("/bin/KyroZand"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        QFile manifest(prefix + QStringLiteral("/share/kyrozand/install-manifest.txt"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write("bin/KyroZand\n");
    }
    // The entry exactly as "Launch at login" writes it for a program under `prefix`; for
    // a path with "%", which it now refuses, as earlier versions wrote it.
    void enableLogin(const QString& prefix) const {
        // Each step starts from no entry: "Launch at login" replaces another program's
        // entry only when the user switches on over it, which is not what is tried here.
        QFile::remove(entry());
        const QString program = prefix + QStringLiteral("/bin/KyroZand");
        if (program.contains(QLatin1Char('%'))) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).path()));
            QFile file(entry());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write((QStringLiteral("[Desktop Entry]\nType=Application\nName=KyroZand\nExec=") +
                        kyrozand::LoginItem::execLine(program) + QLatin1Char('\n'))
                           .toUtf8());
            return;
        }
        kyrozand::LoginItem item(entry(), prefix + QStringLiteral("/bin/KyroZand"));
        const auto error = item.setEnabled(true);
        ASSERT_FALSE(error) << error->toStdString();
    }
    Result uninstall(const QString& prefix) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        return runIn(QStringLiteral(KYROZAND_SOURCE_DIR "/scripts/uninstall"), {prefix}, environment);
    }
    [[nodiscard]] QString entry() const {
        return root.filePath(QStringLiteral("config/autostart/kyrozand.desktop"));
    }

    QTemporaryDir root;
};

} // namespace

// The login entry goes with the program it starts, whatever characters the prefix's
// path holds: the entry escapes them (quotes, backslashes, %%), and the script reads the
// Exec value back as the desktop does. An entry that starts another prefix's program
// stays, also when that path differs only in what the escaping touches.
TEST_P(UninstallLoginEntry, GoesWithItsProgramWhateverThePathHolds) {
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath(QString::fromUtf8(GetParam().folder));
    const QString entryCheck = QStringLiteral("desktop-file-validate");

    // Another program's entry: kept.
    for (const QString& other :
         {prefix + QStringLiteral("2"), prefix + QStringLiteral("%"), prefix + QStringLiteral("\\")}) {
        install(prefix);
        enableLogin(other);
        const Result kept = uninstall(prefix);
        ASSERT_EQ(kept.exitCode, 0) << kept.output.toStdString();
        EXPECT_TRUE(QFileInfo::exists(entry())) << other.toStdString() << "\n" << kept.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/KyroZand")));
    }

    install(prefix);
    enableLogin(prefix);
    const Result valid = runIn(entryCheck, {entry()});
    EXPECT_EQ(valid.exitCode, 0) << valid.output.toStdString();
    const Result removed = uninstall(prefix);
    ASSERT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry())) << readText(entry()).toStdString();
    EXPECT_TRUE(removed.output.contains(QStringLiteral("Removed the login entry")))
        << removed.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, UninstallLoginEntry,
    ::testing::Values(OddPrefix{"space", "pre fix"}, OddPrefix{"percent", "50%"},
                      OddPrefix{"doublePercent", "a%%b"}, OddPrefix{"fieldCode", "x%U"},
                      OddPrefix{"escapedLooking", "a%20b"}, OddPrefix{"doubleQuote", "say \"hi\""},
                      OddPrefix{"singleQuote", "it's"}, OddPrefix{"backslash", "back\\slash"},
                      OddPrefix{"backslashS", "\\s"}, OddPrefix{"dollar", "$HOME"},
                      OddPrefix{"backtick", "`id`"}, OddPrefix{"semicolon", "a;b"}, OddPrefix{"tab", "a\tb"},
                      OddPrefix{"nonAscii", "n\u00F6t\u00E9s \u7B14\u8BB0"},
                      OddPrefix{"everything", "a \"b\" 'c' %d% \\e $f `g`"}),
    [](const ::testing::TestParamInfo<OddPrefix>& info) { return std::string(info.param.name); });

// Every prefix the install accepts gives a desktop entry and a login entry that a desktop
// built on GLib starts (`gio launch`, which loads the entry as such desktops do); a prefix
// it cannot serve is refused before anything is copied, with the reason.
TEST(InstallPrefixes, EveryAcceptedPrefixStartsThroughGLibAndTheOthersAreRefusedFirst) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString gio = QStringLiteral("/usr/bin/gio");
    ASSERT_TRUE(QFileInfo(gio).isExecutable()) << "gio (libglib2.0-bin) is part of the test tool chain";
    const QString cmake = QStringLiteral(KYROZAND_CMAKE_COMMAND);
    const QString check = QStringLiteral(KYROZAND_SOURCE_DIR "/cmake/InstallPrefixCheck.cmake");
    const QString writeEntry =
        QStringLiteral(KYROZAND_SOURCE_DIR "/Resources/Desktop/InstallDesktopEntry.cmake");
    const QString refusal = QStringLiteral("A prefix may not hold %, ;, \\ or control characters");
    const struct {
        const char* folder;
        bool accepted;
    } cases[] = {
        {"pre fix", true},
        {"say \"hi\" $HOME `id` it's", true},
        {"a#b=c~d&e*f(g)[h]", true},
        {"n\u00F6t\u00E9s \u7B14\u8BB0", true},
        {"50%", false},
        {"x%U", false},
        {"a;b", false},
        {"back\\slash", false},
        {"a\tb", false},
        {"line\nbreak", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString prefix =
            root.filePath(QString::number(++n) + QLatin1Char('/') + QString::fromUtf8(c.folder));
        if (!c.accepted) {
            // The real install of this build, stopped by its first rule.
            const Result install =
                runIn(cmake, {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix});
            EXPECT_NE(install.exitCode, 0) << install.output.toStdString();
            EXPECT_TRUE(install.output.simplified().contains(refusal)) << install.output.toStdString();
            EXPECT_FALSE(QFileInfo::exists(prefix)) << "something was copied before the refusal";
            continue;
        }
        const Result checked =
            runIn(cmake, {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix, QStringLiteral("-P"), check});
        ASSERT_EQ(checked.exitCode, 0) << checked.output.toStdString();
        // The program stands in for itself: started, it leaves a mark beside itself.
        const QString program = prefix + QStringLiteral("/bin/KyroZand");
        const QString started = program + QStringLiteral(".started");
        ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
        {
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n: > \"$0.started\"\n");
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const Result written =
            runIn(cmake, {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix,
                          QStringLiteral("-DKYROZAND_DESKTOP_TEMPLATE=" KYROZAND_BUILD_DIR
                                         "/Resources/Desktop/org.kyrozand.KyroZand.desktop.in"),
                          QStringLiteral("-P"), writeEntry});
        ASSERT_EQ(written.exitCode, 0) << written.output.toStdString();
        const QString login =
            root.filePath(QString::number(n) + QStringLiteral("-autostart/kyrozand.desktop"));
        const auto problem = kyrozand::LoginItem(login, program).setEnabled(true);
        ASSERT_FALSE(problem.has_value()) << problem->toStdString();
        for (const QString& entry :
             {prefix + QStringLiteral("/share/applications/") + kAppId + QStringLiteral(".desktop"), login}) {
            SCOPED_TRACE(entry.toStdString());
            QFile::remove(started);
            const Result launched = runIn(gio, {QStringLiteral("launch"), entry});
            EXPECT_EQ(launched.exitCode, 0) << launched.output.toStdString();
            EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(started); })) << "the entry started nothing";
        }
    }
    // A relative prefix is refused too, before anything is copied where it would land.
    const QString relative = QStringLiteral("kyrozand-relative-prefix");
    const Result fromHere = runIn(cmake, {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), relative});
    EXPECT_NE(fromHere.exitCode, 0) << fromHere.output.toStdString();
    EXPECT_TRUE(fromHere.output.simplified().contains(QStringLiteral("is not a full path; nothing was installed")))
        << fromHere.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(relative)) << "something was copied before the refusal";
    // The login entry of a program found at such a path says why it cannot be made.
    const auto refused = kyrozand::LoginItem(root.filePath(QStringLiteral("autostart.desktop")),
                                             root.filePath(QStringLiteral("50%/bin/KyroZand")))
                             .setEnabled(true);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused,
              QStringLiteral("The program's path holds a percent sign (%) and cannot be started at login."));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("autostart.desktop"))));
}
