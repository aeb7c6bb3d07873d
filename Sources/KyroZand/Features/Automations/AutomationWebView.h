#pragma once

// The editor page inside the automation editor window: the web engine module's view
// with the bridge between the page and the automation store. The state is published
// at the end of each event-loop turn in which either store changed.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Features/Automations/EditorBridge.h"

namespace kyrozand {

class AutomationStore;
class AutomationWebSurface;

class AutomationWebView final : public QWidget {
    Q_OBJECT
public:
    // `folder`: the "WorkflowEditor" resource folder; `module`: the web engine module.
    AutomationWebView(AutomationStore& store, const QString& folder, const QString& module,
                      QWidget* parent = nullptr);
    ~AutomationWebView() override;

    // Beside the running program; a program run from elsewhere (tests) sets them.
    [[nodiscard]] static QString installedModule();
    [[nodiscard]] static QString installedFolder();
    static void setInstalledLocations(const QString& folder, const QString& module);

    [[nodiscard]] EditorBridge& bridge() { return bridge_; }
    // The web engine's view; none when the module could not be loaded.
    [[nodiscard]] AutomationWebSurface* surface() const { return surface_.get(); }

    // Hands `done` the workflow the page holds when it differs from its stored copy
    // (its JSON text), or nothing: no page, a page not ready, one without changes, or
    // one that does not answer within `within` milliseconds. `done` is called once, on
    // the main thread, unless this view goes first.
    static constexpr int answerMs = 3000;
    void readUnsavedEdit(std::function<void(std::optional<std::string> document)> done,
                         int within = answerMs);

    // Asks for a publish at the end of this event-loop turn.
    void schedulePublish();

    // Called when the page's renderer ended, before the page is loaded again: what the
    // page last reported is all that is left of it.
    std::function<void()> onPageEnded;
    // A page whose renderer ends this many times within `endingsWindowMs` is not loaded
    // again: the window says so.
    static constexpr int endingsBeforeGivingUp = 3;
    static constexpr qint64 endingsWindowMs = 60000;

private:
    void chooseExportFile(const std::string& script, const QString& fileName);
    void showReason(const QString& sentence);
    void reloadEndedPage();

    EditorBridge bridge_;
    std::unique_ptr<AutomationWebSurface> surface_;
    bool publishScheduled_ = false;
    std::vector<qint64> endings_;
};

} // namespace kyrozand
