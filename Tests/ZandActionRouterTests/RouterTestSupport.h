/*
 * Drives an ActionRouter inside the test process, with a hand-set clock and no real connections.
 * Helpers build a bus message and pass it to receive() with the fixture's `now`; what the router
 * sends comes back through the deliver callback into `sent`, where the query helpers look it up by
 * recipient. The usual order is provider(), then grant(), then invoke() and update(). The first
 * two end by clearing the record, so a test sees the traffic it causes afterwards. The stored
 * variant adds a temporary folder that a second router can open.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"
#include "ZandTestSupport.h"

namespace routertest {

using namespace zand;
using Operation = PluginBusMessage::Operation;
using Phase = PluginRunPhase;
using Effect = PluginRegisteredAction::Effect;

class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X
        // characters in the string's own buffer, so path_ may be taken from pattern only after the
        // call.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/router-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        // A test may have taken write access away from the folder, and its entries could then not
        // be removed. Both calls report into ec, since an exception leaving a destructor ends the
        // program.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

inline PluginRegisteredAction action(std::string id, Effect effect = Effect::readOnly,
                                     bool cancellable = true, double timeout = 30,
                                     std::optional<double> completion = std::nullopt,
                                     PluginValueSchema input = {}, PluginValueSchema output = {}) {
    return PluginRegisteredAction(id, "Title of " + id, std::move(input), std::move(output), effect,
                                  cancellable, timeout, completion);
}

inline PluginChannel channel(std::string id, PluginChannel::Kind kind = PluginChannel::Kind::state,
                             PluginValueSchema schema = {}) {
    return PluginChannel(id, "Channel " + id, kind, std::move(schema));
}

using zand::testing::problemOf;

// Puts the low 24 bits of n in the last three bytes, highest first, so ids are predictable and
// differ for n from 0 to 16,777,215. With n = 258, byte 14 is 1 and byte 15 is 2. Bytes 6 and 8
// carry the version 4 and variant marks.
inline Uuid uuidFor(int n) {
    Uuid u;
    u.bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
    u.bytes[14] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    u.bytes[13] = static_cast<std::uint8_t>((n >> 16) & 0xFF);
    u.bytes[6] = 0x40;
    u.bytes[8] = 0x80;
    return u;
}

struct Delivery {
    std::string to;
    PluginBusMessage message;
};

// A router with a recording `deliver`, a counting `changed` and a hand-moved clock.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override { make(std::nullopt); }

    // The new router is built before the old one is destroyed, so on a reopen both exist for a
    // moment. Callbacks are attached after construction, hence nothing the constructor does is
    // recorded. onDeliver, onChanged, delivered and the clock carry over.
    void make(std::optional<std::filesystem::path> folder) {
        router = std::make_unique<ActionRouter>(std::move(folder));
        router->setDeliver([this](const std::string& to, const PluginBusMessage& m) {
            sent.push_back({to, m});
            if (onDeliver)
                onDeliver(to, m);
            // Reads this closure's capture after the callback, which may have
            // replaced the router's callbacks.
            ++delivered;
        });
        router->setChanged([this] {
            ++changes;
            if (onChanged)
                onChanged();
        });
        sent.clear();
        changes = 0;
    }

    // Moves wall and monotonic time together without calling the router, which learns the new time
    // from the next call that is given `now`.
    void advance(double seconds) {
        now.wall.secondsSinceReference += seconds;
        now.monotonic = monotonicAfter(now.monotonic, seconds);
    }

    void connect(const std::string& id, std::optional<std::string> fingerprint = std::nullopt) {
        router->connect(id, fingerprint.value_or("fp-" + id), Uuid::random());
    }

    void registerAs(const std::string& id, std::vector<PluginRegisteredAction> actions,
                    std::vector<PluginChannel> channels = {}) {
        PluginBusMessage m(Operation::register_, Uuid::random());
        m.registration = PluginRegistration(std::move(actions), std::move(channels));
        router->receive(m, id, now);
    }

    // Connects and registers, then forgets what that sent.
    void provider(const std::string& id, std::vector<PluginRegisteredAction> actions,
                  std::vector<PluginChannel> channels = {}) {
        connect(id);
        registerAs(id, std::move(actions), std::move(channels));
        clear();
    }

    // Needs the provider registered first, as the entry comes from the router's export list.
    // isChannel separates an action from a channel with the same address. The loop returns right
    // after setAllowed, so it does not go on over a list that call may have changed. FAIL leaves
    // this helper but not the calling test.
    void grant(const std::string& caller, const std::string& plugin, const std::string& name,
               bool isChannel = false) {
        for (const auto& entry : router->exported())
            if (entry.address == PluginActionAddress(plugin, name) &&
                entry.channel.has_value() == isChannel) {
                router->setAllowed(caller, entry, true);
                clear();
                return;
            }
        FAIL() << "no entry " << plugin << "/" << name;
    }

    Uuid invoke(const std::string& from, const std::string& plugin, const std::string& name,
                std::optional<PluginValues> values = std::nullopt, std::optional<Uuid> id = std::nullopt) {
        const Uuid requestID = id.value_or(Uuid::random());
        router->receive(PluginBusMessage(Operation::invoke, requestID, PluginActionAddress(plugin, name),
                                         std::nullopt, std::nullopt, std::move(values)),
                        from, now);
        return requestID;
    }

    void update(const std::string& from, const Uuid& run, PluginRunUpdate u) {
        router->receive(PluginBusMessage(Operation::update, run, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::move(u)),
                        from, now);
    }

    void send(const std::string& from, PluginBusMessage m) { router->receive(m, from, now); }

    void clear() {
        sent.clear();
        changes = 0;
    }

    // The messages delivered to `to`, in order.
    std::vector<PluginBusMessage> to(const std::string& id) const {
        std::vector<PluginBusMessage> out;
        for (const auto& d : sent)
            if (d.to == id)
                out.push_back(d.message);
        return out;
    }

    std::vector<Operation> operationsTo(const std::string& id) const {
        std::vector<Operation> out;
        for (const auto& m : to(id))
            out.push_back(m.operation);
        return out;
    }

    // The error of the last failure delivered to `id`, or "" when none came.
    std::string failureTo(const std::string& id) const {
        std::string error;
        // Later failures overwrite earlier ones. One without error text gives "?", which keeps it
        // apart from no failure at all.
        for (const auto& m : to(id))
            if (m.operation == Operation::failure)
                error = m.error.value_or("?");
        return error;
    }

    std::optional<ActionRun> run(const Uuid& id) const {
        for (const auto& r : router->runs())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    Phase phaseOf(const Uuid& id) const {
        const auto r = run(id);
        // A missing run is reported here without stopping the test. The fallback phase alone could
        // otherwise satisfy a test that expects interrupted.
        EXPECT_TRUE(r);
        return r ? r->update.phase : Phase::interrupted;
    }

    std::string messageOf(const Uuid& id) const {
        const auto r = run(id);
        return r ? r->update.message : "<no run>";
    }

    std::unique_ptr<ActionRouter> router;
    std::vector<Delivery> sent;
    int changes = 0;
    // Not reset by clear() or make(), unlike sent and changes. It rises after the hook returns:
    // during onDeliver for the very first message, sent holds 1 entry and this is still 0.
    int delivered = 0;
    std::function<void(const std::string&, const PluginBusMessage&)> onDeliver;
    std::function<void()> onChanged;
    RouterTime now{Date{800000000}, MonotonicTime{} + std::chrono::hours(100)};
};

// The same with a storage folder.
class StoredRouterTest : public RouterTest {
protected:
    void SetUp() override { make(folder.path()); }
    [[nodiscard]] std::filesystem::path grantsFile() const {
        return folder.path() / ActionRouter::grantsFileName;
    }
    [[nodiscard]] std::filesystem::path historyFile() const {
        return folder.path() / ActionRouter::historyFileName;
    }
    // Puts a second router on the same folder, as after a restart: what it knows of earlier must
    // come from the files, while the clock keeps its value.
    void reopen() { make(folder.path()); }

    TemporaryFolder folder;
};

} // namespace routertest
