#pragma once

// The host's side of a plugin's custom web view: it forwards the page's events to the
// plugin as "viewEvent" messages and asks the plugin for images through the resource
// broker. Each event and request is checked against the custom view of the plugin's
// current snapshot and accepted only from a plugin running its current session in
// good order, so a page left over from an older snapshot or session cannot reach it.

#include <functional>
#include <optional>
#include <string>

#include "zand/PluginMessage.h"
#include "zand/PluginSnapshot.h"
#include "zand/PluginViewResourceBroker.h"

namespace zand {

class PluginViewRelay {
public:
    static constexpr const char* viewUnavailable = "Custom view is unavailable.";
    static constexpr const char* resourcesUnavailable = "View resources unavailable.";
    static constexpr const char* viewChanged = "View changed.";

    // What the relay reads of the plugin store, and its one way to the plugin.
    struct Host {
        std::function<bool(const std::string& plugin)> ready;
        // The status text is exactly "Running".
        std::function<bool(const std::string& plugin)> running;
        std::function<bool(const std::string& plugin, const std::string& feature)> negotiated;
        // The session of the plugin's current worker; a new worker has a new one.
        std::function<std::optional<Uuid>(const std::string& plugin)> worker;
        std::function<const PluginSnapshot*(const std::string& plugin)> snapshot;
        // Hands the message to the plugin's worker; throws the worker's error.
        std::function<void(const std::string& plugin, const PluginMessage& message)> send;
    };

    PluginViewRelay(Host host, PluginViewResourceBroker& broker) : host_(std::move(host)), broker_(broker) {}

    // The custom view of the snapshot's panel `panelID`, if it has one.
    [[nodiscard]] static const PluginCustomView* customView(const PluginSnapshot* snapshot,
                                                            const std::string& panelID);

    // Sends one page event; throws "Custom view is unavailable.", the view's own
    // sentence or the worker's error.
    void viewEvent(const std::string& plugin, const PluginViewEvent& event);

    // Asks the plugin for one image; `done` gets the result or the error, once,
    // possibly before this returns. "View changed." when the plugin's worker, panel or
    // view changed while it answered.
    void viewResource(const std::string& plugin, const PluginViewResourceRequest& request,
                      PluginViewResourceBroker::Completion done);

private:
    Host host_;
    PluginViewResourceBroker& broker_;
};

} // namespace zand
