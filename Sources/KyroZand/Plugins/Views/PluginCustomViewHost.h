#pragma once

// The place of a plugin's custom web view in the stage. The web engine module is
// loaded and the view made only when the place is first shown; the stage keeps one
// place per (plugin, view folder, panel) across its redraws, where a new value only
// pushes state or reloads.

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Plugins/Views/PluginWebSurfaceModule.h"
#include "zand/PluginSnapshot.h"

namespace kyrozand {

class NativePluginStore;

class PluginCustomViewHost final : public QWidget {
    Q_OBJECT
public:
    // Fills the stage's custom-view entries: the store's view folders and these places.
    static void install();

    // The place for `panel` of the plugin over `root`: `kept` when it is this same
    // place (given the new value), else a new one; moved to `parent`.
    [[nodiscard]] static PluginCustomViewHost* place(NativePluginStore& store, const std::string& pluginID,
                                                     const std::filesystem::path& root,
                                                     const zand::PluginPanel& panel, QWidget* kept,
                                                     QWidget* parent);

    ~PluginCustomViewHost() override;

    // Beside the running program; tests set their own.
    [[nodiscard]] static QString installedModule();
    static void setInstalledModule(const QString& module);

    // The view; none until shown, or when the module could not be loaded.
    [[nodiscard]] PluginWebSurface* surface() const { return surface_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    PluginCustomViewHost(NativePluginStore& store, std::string pluginID, std::filesystem::path root,
                         std::string panelID, QWidget* parent);
    void setDefinition(const zand::PluginCustomView& definition);
    [[nodiscard]] PluginWebSurfaceValue value() const;

    NativePluginStore& store_;
    std::string pluginID_;
    std::filesystem::path root_;
    std::string panelID_;
    zand::PluginCustomView definition_;
    std::unique_ptr<PluginWebSurface> surface_;
    bool tried_ = false;
};

} // namespace kyrozand
