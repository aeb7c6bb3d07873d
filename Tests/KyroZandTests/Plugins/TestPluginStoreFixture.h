#pragma once

// A plugin store of its own in a temporary folder, launching real plugin processes.
// The plugins are given a private TMPDIR (where the test plugin writes its log); the
// test's own TMPDIR comes back afterwards.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include "Plugins/NativePluginLauncher.h"
#include "Plugins/NativePluginStore.h"

namespace kyrozand::test {

class TestPluginStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        temporary = root() / "tmp";
        std::filesystem::create_directories(temporary);
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(temporary.string()));
        store = std::make_unique<NativePluginStore>(root() / "Plugins", wakeWatcher());
        store->setLauncher(std::make_unique<NativePluginLauncher>(store->directory()));
    }
    void TearDown() override {
        store.reset();
        qputenv("TMPDIR", previousTemporary);
    }

    [[nodiscard]] std::filesystem::path root() const { return std::filesystem::path(folder.path().toStdString()); }
    // The store's sleep and wake source: none unless a test gives one.
    [[nodiscard]] virtual WakeWatcher* wakeWatcher() { return nullptr; }

    QTemporaryDir folder;
    std::filesystem::path temporary;
    QByteArray previousTemporary;
    std::unique_ptr<NativePluginStore> store;
};

} // namespace kyrozand::test
