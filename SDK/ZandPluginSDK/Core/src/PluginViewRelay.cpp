/*
 * Carries view events and resource requests from a shown view to the worker of its plugin. Both
 * paths first ask the host whether the plugin is ready, running and has negotiated the feature,
 * then check the input against the panel's current definition. Events are sent directly and report
 * trouble by throwing; resource requests go through the broker and report it through the
 * completion. A request stays tied to the worker session it began with.
 */
#include "zand/PluginViewRelay.h"

#include "zand/ModuleProblem.h"

namespace zand {

namespace {

PluginViewResourceBroker::Outcome failure(const char* sentence) {
    return {std::nullopt, std::make_exception_ptr(ModuleProblem(sentence))};
}

} // namespace

// The pointer reaches into the host's snapshot and owns nothing, so look it up again after a wait
// instead of keeping it. Null covers a missing snapshot, no panels, an unknown panel and a panel
// without a custom view.
const PluginCustomView* PluginViewRelay::customView(const PluginSnapshot* snapshot,
                                                    const std::string& panelID) {
    if (snapshot == nullptr || !snapshot->panels)
        return nullptr;
    for (const auto& panel : *snapshot->panels)
        if (panel.id == panelID)
            return panel.customView ? &*panel.customView : nullptr;
    return nullptr;
}

void PluginViewRelay::viewEvent(const std::string& plugin, const PluginViewEvent& event) {
    if (!host_.ready(plugin) || !host_.running(plugin) || !host_.negotiated(plugin, "custom-views-v1"))
        throw ModuleProblem(viewUnavailable);
    const auto session = host_.worker(plugin);
    if (!session)
        throw ModuleProblem(viewUnavailable);
    const PluginCustomView* view = customView(host_.snapshot(plugin), event.panelID);
    if (view == nullptr)
        throw ModuleProblem(viewUnavailable);
    view->validate(event);
    PluginMessage message("viewEvent", plugin, *session, 0);
    message.viewEvent = event;
    host_.send(plugin, message);
}

void PluginViewRelay::viewResource(const std::string& plugin, const PluginViewResourceRequest& request,
                                   PluginViewResourceBroker::Completion done) {
    if (!host_.ready(plugin) || !host_.running(plugin) || !host_.negotiated(plugin, "view-resources-v1")) {
        done(failure(resourcesUnavailable));
        return;
    }
    const auto session = host_.worker(plugin);
    const PluginCustomView* view = customView(host_.snapshot(plugin), request.panelID);
    if (!session || view == nullptr) {
        done(failure(resourcesUnavailable));
        return;
    }
    // A bad request is answered through done like the other refusals, so callers of this method
    // have one place to handle them.
    try {
        view->validate(request);
    } catch (...) {
        done({std::nullopt, std::current_exception()});
        return;
    }
    const Host& host = host_;
    // A throw from host.send is left to travel on: the broker catches it and ends the request with
    // that error.
    auto send = [&host, plugin, request, session = *session] {
        PluginMessage message("viewResource", plugin, session, 0);
        message.viewResource = request;
        host.send(plugin, message);
    };
    // Only the worker that was asked is told; a later worker never heard of the id.
    auto cancel = [this, plugin, id = request.id, session = *session] {
        if (host_.worker(plugin) != session)
            return;
        PluginMessage message("viewResourceCancel", plugin, session, 0);
        message.viewResourceCancel = id;
        // The broker calls this just before it finishes the request. An exception let out here
        // would skip that step and leave the completion waiting.
        try {
            host_.send(plugin, message);
        } catch (...) {
        }
    };
    auto answered = [this, plugin, request, session = *session,
                     done = std::move(done)](PluginViewResourceBroker::Outcome outcome) {
        if (!outcome.result) {
            done(std::move(outcome));
            return;
        }
        // Everything may have changed while the plugin answered: read the store again.
        const PluginCustomView* current = customView(host_.snapshot(plugin), request.panelID);
        // A result is passed on only if the same worker still runs and the panel still has a view.
        // The request is then checked against the current definition, which may have a new
        // revision.
        if (host_.worker(plugin) != session || current == nullptr) {
            done(failure(viewChanged));
            return;
        }
        try {
            current->validate(request);
        } catch (...) {
            done({std::nullopt, std::current_exception()});
            return;
        }
        done(std::move(outcome));
    };
    broker_.request(request, plugin, *session, send, std::move(cancel), std::move(answered));
}

} // namespace zand
