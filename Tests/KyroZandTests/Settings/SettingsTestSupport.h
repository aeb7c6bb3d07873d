#pragma once

// A settings store over files of its own, and a panel controller that lists the
// connected displays without making panels.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ShelfController.h"
#include "Shell/ShellTestSupport.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand::settingstest {

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        kyrozand::testing::useTemporaryUserFolders();
        controller = std::make_unique<ShelfController>();
        controller->setEnabled(false);
    }

    QString autostartPath() const { return dir.path() + QStringLiteral("/autostart/kyrozand.desktop"); }

    template <class T = QWidget> static T* find(const QObject* parent, const QString& name) {
        T* found = parent->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Lets the views' deferred refreshes run.
    static void settle() { kyrozand::testing::spin(20); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    LoginItem loginItem{autostartPath(), QStringLiteral("/usr/bin/KyroZand")};
    SettingsStore settings{defaults, loginItem};
    std::unique_ptr<ShelfController> controller;
};

} // namespace kyrozand::settingstest
