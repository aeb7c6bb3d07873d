#pragma once

// Reads a text aloud through a speech provider on the action bus: picks the providers
// out of each catalog, lets the user choose one, and invokes it once per segment, one
// after the other, following each run to its end. It never talks to the host itself:
// every message leaves through `send`, and the application hands it each complete
// catalog and every bus message that answers its requests. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/PluginBusMessage.h"

namespace zand {

class PluginSpeechClient {
public:
    // Carries one bus message to the router; called synchronously from the operations.
    std::function<void(const PluginBusMessage&)> send;
    // Called after an operation changed what the client shows.
    std::function<void()> changed;

    [[nodiscard]] const std::vector<PluginCatalogEntry>& providers() const { return providers_; }
    [[nodiscard]] const std::string& selectedKey() const { return selectedKey_; }
    [[nodiscard]] const std::string& status() const { return status_; }
    [[nodiscard]] bool active() const { return active_; }

    // "plugin id/action name" of a catalog entry.
    [[nodiscard]] static std::string providerKey(const PluginCatalogEntry& entry);

    // Stops any reading, then remembers the choice, listed or not.
    void select(std::string key);
    // A complete catalog: keeps its providers; ends a reading in progress.
    void catalog(const std::vector<PluginCatalogEntry>& entries);
    // "Choose an allowed speech provider first." before the text is looked at, then the
    // contract's sentences for the text.
    void read(std::string_view text);
    // Ends a reading and cancels its request in flight.
    void stop();
    // An answer from the router; anything but the request in flight is ignored.
    void receive(const PluginBusMessage& message);

private:
    void next();
    void retire(std::string status);
    void resolveSelection();
    void notify();

    std::vector<PluginCatalogEntry> providers_;
    std::string selectedKey_;
    std::string status_ = "Allow a speech provider in Modules → Actions and connections.";
    bool active_ = false;
    std::optional<Uuid> request_;
    std::optional<PluginCatalogEntry> selected_;
    std::vector<std::string> pending_;
};

} // namespace zand
