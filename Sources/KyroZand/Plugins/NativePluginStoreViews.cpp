// The plugin store's side of custom web views: the view folder, page events and the
// images the page asks the plugin for. The decisions live in the plugin library's
// relay; this file hands it the store's state and the main thread's timers.

#include <QPointer>

#include "Plugins/NativePluginStore.h"
#include "Support/MainScheduler.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace {

zand::PluginScheduler mainThreadScheduler() {
    return {[](std::chrono::milliseconds delay, std::function<void()> fire) -> zand::PluginScheduler::Cancel {
        std::shared_ptr<ScheduledWork> work = MainScheduler::system().after(delay, std::move(fire));
        return [work]() mutable { work.reset(); };
    }};
}

} // namespace

void NativePluginStore::makeViewRelay() {
    viewResources_ = std::make_unique<zand::PluginViewResourceBroker>(mainThreadScheduler());
    zand::PluginViewRelay::Host host;
    host.ready = [this](const std::string& id) { return ready_.contains(id); };
    host.running = [this](const std::string& id) {
        const auto it = status_.find(id);
        return it != status_.end() && it->second == QLatin1String(running);
    };
    host.negotiated = [this](const std::string& id, const std::string& feature) {
        return pluginFeatures(id).contains(feature);
    };
    host.worker = [this](const std::string& id) -> std::optional<zand::Uuid> {
        const auto workers = launcher_->workers();
        if (std::find(workers.begin(), workers.end(), id) == workers.end())
            return std::nullopt;
        return launcher_->session(id);
    };
    host.snapshot = [this](const std::string& id) -> const zand::PluginSnapshot* {
        const auto it = snapshots_.find(id);
        return it == snapshots_.end() ? nullptr : &it->second;
    };
    host.send = [this](const std::string& id, const zand::PluginMessage& message) {
        if (auto error = launcher_->send(id, message))
            throw zand::ModuleProblem(error->toStdString());
    };
    // The relay and the broker live exactly as long as the store.
    viewRelay_ = std::make_unique<zand::PluginViewRelay>(std::move(host), *viewResources_);
}

std::optional<std::filesystem::path> NativePluginStore::viewRoot(const std::string& id) const {
    const NativePluginRecord* record = plugin(id);
    if (record == nullptr || !ready_.contains(id))
        return std::nullopt;
    const auto it = status_.find(id);
    if (it == status_.end() || it->second != QLatin1String(running))
        return std::nullopt;
    return directory_ / record->folder / bundleName / "Contents" / "Resources" / "Views";
}

void NativePluginStore::viewEvent(const std::string& id, const zand::PluginViewEvent& event) {
    viewRelay_->viewEvent(id, event);
}

void NativePluginStore::viewResource(const std::string& id, const zand::PluginViewResourceRequest& request,
                                     zand::PluginViewResourceBroker::Completion done) {
    viewRelay_->viewResource(id, request, std::move(done));
}

} // namespace kyrozand
