#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "EntryDeadline.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginFixtures.h"
#include "Plugins/PluginLauncher.h"

namespace kyrozand::test {

// Runs the event loop until `done` holds or the entry's deadline comes.
template <class Done> bool waitFor(Done done) {
    const QDeadlineTimer deadline(zand::testing::entryTimeLeft());
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the event loop until the store has answered. Copying and taking the digests of
// a bundle is slow where the test plugin is large (the sanitizer build's is 65 MB), so
// it waits until the entry's deadline; the helpers below report an answer that never came as a
// failure, never as the empty answer that means success.
template <class Done> bool waitForStore(Done done) {
    const QDeadlineTimer deadline(zand::testing::entryTimeLeft());
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
inline const QString storeDidNotAnswer = QStringLiteral("The store did not answer.");

// Records what the store asks of its workers; a launched plugin has a worker until
// it is stopped.
class RecordingLauncher final : public PluginLauncher {
public:
    void launch(const NativePluginRecord& record) override {
        events->push_back("launch " + record.id());
        if (std::find(running.begin(), running.end(), record.id()) == running.end())
            running.push_back(record.id());
    }
    void stop(const std::string& id) override {
        events->push_back("stop " + id);
        std::erase(running, id);
    }
    [[nodiscard]] std::vector<std::string> workers() const override { return running; }

    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> running;
};

// The store's operations, waited for.
inline std::optional<QString> install(NativePluginStore& store, const std::filesystem::path& bundle,
                                      std::optional<std::string> fingerprint = std::nullopt) {
    if (!fingerprint) {
        std::optional<NativePluginStore::Inspected> inspected;
        store.inspect(bundle, [&](NativePluginStore::Inspected outcome) { inspected = std::move(outcome); });
        if (!waitForStore([&] { return inspected.has_value(); }))
            return storeDidNotAnswer;
        if (const QString* failure = std::get_if<QString>(&*inspected))
            return *failure;
        fingerprint = std::get<PluginBundleInspection>(*inspected).fingerprint;
    }
    bool finished = false;
    std::optional<QString> result;
    store.install(bundle, *fingerprint, [&](std::optional<QString> failure) {
        result = std::move(failure);
        finished = true;
    });
    if (!waitForStore([&] { return finished; }))
        return storeDidNotAnswer;
    return result;
}

inline NativePluginStore::Inspected reviewRestore(NativePluginStore& store, const std::string& id,
                                                  const std::string& folder) {
    std::optional<NativePluginStore::Inspected> outcome;
    store.reviewRestore(id, folder, [&](NativePluginStore::Inspected o) { outcome = std::move(o); });
    if (!waitForStore([&] { return outcome.has_value(); }))
        return storeDidNotAnswer;
    return *outcome;
}

inline std::optional<QString> restore(NativePluginStore& store, const std::string& id,
                                      const std::string& folder, const std::string& reviewed,
                                      const std::string& current) {
    bool finished = false;
    std::optional<QString> result;
    store.restore(id, folder, reviewed, current, [&](std::optional<QString> failure) {
        result = std::move(failure);
        finished = true;
    });
    if (!waitForStore([&] { return finished; }))
        return storeDidNotAnswer;
    return result;
}

// A plugin store over a folder of its own that starts real plugin processes. While it
// lives, TMPDIR and XDG_DATA_HOME point into the folder, where the plugins keep their
// logs and files; both are put back when it goes.
struct ProgramPluginStore {
    ProgramPluginStore() {
        root = std::filesystem::path(folder.path().toStdString());
        std::filesystem::create_directories(root / "tmp");
        for (const char* name : {"TMPDIR", "XDG_DATA_HOME"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root / "data").string()));
        store = std::make_unique<NativePluginStore>(root / "Plugins");
        store->setLauncher(std::make_unique<NativePluginLauncher>(store->directory()));
    }
    ~ProgramPluginStore() {
        store->stop();
        store.reset();
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ProgramPluginStore(const ProgramPluginStore&) = delete;
    ProgramPluginStore& operator=(const ProgramPluginStore&) = delete;

    QTemporaryDir folder;
    std::filesystem::path root;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::unique_ptr<NativePluginStore> store;
};

} // namespace kyrozand::test
