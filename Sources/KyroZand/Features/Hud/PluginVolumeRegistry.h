#pragma once

// Every plugin's volume controls (endpoints) and the single commands sent to them.
// A command ends exactly once: with the state the plugin confirmed, or with a sentence
// that says what happened; nothing is ever retried. A plugin has at most one command
// waiting; another one is refused while it waits.
//
// Times of endpoints and commands are Unix seconds from the plugin's world (`now`);
// the 40 s wait for a confirmation runs on the main scheduler's monotonic time.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginVolume.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;

struct PluginVolumeTarget {
    std::string pluginID;
    std::string endpointID;

    // "pluginID:endpointID", the selection id of the endpoint.
    [[nodiscard]] std::string selectionID() const { return pluginID + ":" + endpointID; }
    friend bool operator==(const PluginVolumeTarget&, const PluginVolumeTarget&) = default;
    friend auto operator<=>(const PluginVolumeTarget&, const PluginVolumeTarget&) = default;

    static PluginVolumeTarget fromJson(const zand::json::Value& v);
    [[nodiscard]] zand::json::Value toJson() const;
};

struct RegisteredVolumeEndpoint {
    PluginVolumeTarget target;
    zand::Uuid session;
    zand::PluginVolumeEndpoint state;

    [[nodiscard]] std::string id() const { return target.selectionID(); }
};

// How a command ended: the confirmed state, or the sentence of what happened.
struct VolumeCommandOutcome {
    std::optional<zand::PluginVolumeEndpoint> state;
    std::string error;
    [[nodiscard]] bool confirmed() const { return state.has_value(); }
};

class PluginVolumeRegistry final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maximumEndpoints = 8;
    static constexpr double commandLifetimeSeconds = 10;
    static constexpr std::chrono::milliseconds confirmationTimeout{40000};

    using Completion = std::function<void(const VolumeCommandOutcome&)>;
    // Hands a command to the plugin's worker; throws what went wrong.
    using Deliver = std::function<void(const std::string& plugin, const zand::Uuid& session,
                                       const zand::PluginVolumeCommand& command)>;

    explicit PluginVolumeRegistry(MainScheduler& scheduler, QObject* parent = nullptr);
    ~PluginVolumeRegistry() override;

    [[nodiscard]] const std::vector<RegisteredVolumeEndpoint>& endpoints() const { return endpoints_; }
    [[nodiscard]] const std::set<std::string>& busyPlugins() const { return busyPlugins_; }
    [[nodiscard]] const RegisteredVolumeEndpoint* endpoint(const PluginVolumeTarget& target) const;

    Deliver deliver;
    // Unix seconds.
    std::function<double()> now;

    // Replaces the plugin's endpoints; throws zand::ModuleProblem and then changes nothing.
    void update(const std::vector<zand::PluginVolumeEndpoint>& endpoints, const std::string& plugin,
                const zand::Uuid& session);
    // True when sent; false when the plugin already has a command waiting (nothing is
    // sent and `completion` is never called). Throws when the command cannot be sent.
    bool request(const zand::PluginVolumeOperation& operation, const PluginVolumeTarget& target,
                 Completion completion);
    // A plugin's answer; throws zand::ModuleProblem for a malformed one.
    void receive(const zand::PluginVolumeResult& result, const std::string& plugin,
                 const zand::Uuid& session);
    void disconnect(const std::string& plugin);

Q_SIGNALS:
    // After `endpoints` or `busyPlugins` changed.
    void changed();

private:
    struct Pending {
        PluginVolumeTarget target;
        zand::Uuid session;
        Completion completion;
        std::unique_ptr<ScheduledWork> timeout;
    };

    void finish(const zand::Uuid& requestID, const VolumeCommandOutcome& outcome);

    MainScheduler& scheduler_;
    std::vector<RegisteredVolumeEndpoint> endpoints_;
    std::set<std::string> busyPlugins_;
    std::map<zand::Uuid, Pending> pending_;
};

} // namespace kyrozand
