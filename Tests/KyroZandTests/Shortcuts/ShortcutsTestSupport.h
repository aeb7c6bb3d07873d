#pragma once

// A shortcuts manager on a private defaults file, hand-driven time and tools the tests
// write themselves, each logging its arguments one per bracket.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "Features/Shortcuts/ShortcutsManager.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand::testing {

inline void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    file.setPermissions(permissions);
}

inline constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

class ShortcutsFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualScheduler scheduler;
    std::chrono::nanoseconds now{std::chrono::hours(1)};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ShortcutsManager> manager;

    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        // The locale is pinned: orders must not follow the machine's.
        manager = std::make_unique<ShortcutsManager>(
            *defaults, scheduler, [this] { return now; }, "en_US");
    }

    [[nodiscard]] QString logPath() const { return dir.filePath(QStringLiteral("log")); }

    // A tool whose every start logs "[arg1][arg2]…" and then runs `body` (sh).
    QString useTool(const QByteArray& body) {
        const QString path = dir.filePath(QStringLiteral("tool-%1").arg(++tools_));
        // One write per start, so runs side by side never mix their lines.
        writeFile(
            path,
            "#!/bin/sh\nline=; for a in \"$@\"; do line=\"$line[$a]\"; done\nprintf '%s\\n' \"$line\" >> '" +
                QFile::encodeName(logPath()) + "'\n" + body + "\n",
            kExecutable);
        defaults->setText(QStringLiteral("shortcuts.toolPath"), path);
        return path;
    }

    // A tool that lists these bytes and exits 0; "run" exits with `runStatus`.
    QString useListingTool(const QByteArray& listing, int runStatus = 0) {
        writeFile(dir.filePath(QStringLiteral("listing")), listing, QFile::ReadOwner | QFile::WriteOwner);
        return useTool("if [ \"$1\" = list ]; then cat '" +
                       QFile::encodeName(dir.filePath(QStringLiteral("listing"))) + "'; exit 0; fi\nexit " +
                       QByteArray::number(runStatus));
    }

    [[nodiscard]] QStringList log() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool waitForLog(int lines, int timeoutMs = 5000) {
        return waitUntil([&] { return log().size() >= lines; }, timeoutMs);
    }

    // Lists through the tool and waits for the list to end.
    void listNow() {
        manager->refresh();
        ASSERT_TRUE(waitUntil([&] { return !manager->loadState().is(ShortcutsLoadState::Kind::loading); }));
    }

    [[nodiscard]] QStringList names(const QList<ShortcutsItem>& items) const {
        QStringList list;
        for (const ShortcutsItem& item : items)
            list.append(item.name());
        return list;
    }

    [[nodiscard]] const ShortcutsItem& item(const QString& name) const {
        for (const ShortcutsItem& item : manager->allShortcuts())
            if (item.name() == name)
                return item;
        ADD_FAILURE() << "no shortcut " << name.toStdString();
        return manager->allShortcuts().front();
    }

private:
    int tools_ = 0;
};

} // namespace kyrozand::testing
