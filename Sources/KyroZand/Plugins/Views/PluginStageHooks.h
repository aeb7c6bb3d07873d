#pragma once

// What the plugin stage borrows from a part of the host built beside it: the web
// surface of custom views, with the folder the host serves a plugin's views from.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zand/PluginSnapshot.h"

namespace kyrozand {

class NativePluginStore;

class PluginStageHooks final {
public:
    [[nodiscard]] static PluginStageHooks& shared();

    // The folder of a plugin's views while the host offers it (a ready plugin whose
    // status is "Running"); none makes the stage draw the panel's next kind.
    std::function<std::optional<std::filesystem::path>(NativePluginStore& store, const std::string& pluginID)>
        viewRoot;
    // The web surface of one panel's custom view over `root`, in `parent`: `kept` (the
    // view this panel had in the stage, if any) brought up to date when it is still the
    // same view, else a new one. While either entry is empty, a custom view keeps its
    // place in the stage as an empty area.
    std::function<QWidget*(NativePluginStore& store, const std::string& pluginID,
                           const std::filesystem::path& root, const zand::PluginPanel& panel,
                           QWidget* kept, QWidget* parent)>
        customView;
};

} // namespace kyrozand
