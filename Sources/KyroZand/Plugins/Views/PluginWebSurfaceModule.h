#pragma once

// The web engine side of a plugin's custom view, in a module the program loads when a
// stage first shows such a view: the program itself never links the web engine,
// whose start alone would cost every launch time and memory.

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

#include "zand/PluginCustomView.h"
#include "zand/PluginViewResourceBroker.h"

class QWidget;

namespace kyrozand {

// What the stage shows in one panel: the plugin's view folder, the panel and its
// custom view, and the ways back to the plugin host.
struct PluginWebSurfaceValue {
    std::filesystem::path root;
    std::string panelID;
    zand::PluginCustomView definition;
    // Asks the running plugin for one image; `done` runs once. Empty: no plugin
    // images for this view.
    std::function<void(const zand::PluginViewResourceRequest& request,
                       zand::PluginViewResourceBroker::Completion done)>
        onResource;
    // The page no longer waits for the image of that request.
    std::function<void(const zand::Uuid& request)> abandonResource;
    // Hands an accepted page event to the host; throws to refuse it.
    std::function<void(const zand::PluginViewEvent& event)> onEvent;
};

class PluginWebSurface {
public:
    virtual ~PluginWebSurface() = default;
    // The view; owned by the parent it was made with.
    [[nodiscard]] virtual QWidget* widget() const = 0;
    // A new value for the shown view: nothing, a state push or a reload.
    virtual void update(PluginWebSurfaceValue value) = 0;
    // Ends the view for good: nothing is served, pushed or answered any more.
    virtual void tearDown() = 0;
    // Whether the entry page is shown (not loading, not the error page).
    [[nodiscard]] virtual bool loaded() const = 0;
    // Evaluates `script` in the page's main frame and hands the result, as JSON
    // text, to `done`.
    virtual void evaluate(const QString& script, std::function<void(const QString& json)> done) = 0;
};

inline constexpr const char* pluginWebSurfaceEntry = "kyrozand_create_plugin_web_surface";
using CreatePluginWebSurface = PluginWebSurface* (*)(QWidget* parent, PluginWebSurfaceValue value);

} // namespace kyrozand
