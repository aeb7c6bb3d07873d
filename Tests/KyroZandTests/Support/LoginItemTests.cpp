#include <QDir>
#include <QFile>
#include <QProcess>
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
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::execLine(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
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
        {"[Desktop Entry]\nExec=KyroZand\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=KyroZand\n[Desktop Action x]\nHidden=true\n", true},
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
    }
}
