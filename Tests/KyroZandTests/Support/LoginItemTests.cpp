#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Support/LoginItem.h"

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
