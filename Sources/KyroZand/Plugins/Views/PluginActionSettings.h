#pragma once

// The plugin settings' actions and connections: which participant may use which of
// the others' actions and channels, the runs that have not ended with their review
// and cancellation controls, and the latest runs of the history. Everything is read
// from the plugin host's router on each redraw; every change goes through it.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zand/ActionRecords.h"
#include "zand/PluginAction.h"
#include "zand/RouterClock.h"

class QCheckBox;
class QVBoxLayout;

namespace kyrozand {

class NativePluginStore;

class PluginActionSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t historyRows = 12;

    explicit PluginActionSettings(NativePluginStore& store,
                                  zand::RouterClock clock = zand::RouterClock::system(),
                                  QWidget* parent = nullptr);

    [[nodiscard]] static QString phaseLabel(zand::PluginRunPhase phase);
    [[nodiscard]] static QString kindText(const zand::PluginCatalogEntry& entry);
    // The last entries of the history, newest first.
    [[nodiscard]] static std::vector<zand::ActionRunSummary>
    recent(const std::vector<zand::ActionRunSummary>& history);

    void chooseCaller(const std::string& caller);
    // Switches one entry of the chosen caller; a refusal shows its sentence.
    void setAllowed(const zand::PluginCatalogEntry& entry, bool allowed);
    [[nodiscard]] std::optional<QString> error() const { return error_; }

private:
    void rebuild();
    [[nodiscard]] QString name(const std::string& id) const;
    QWidget* accessSection();
    QWidget* runSection(const zand::ActionRun& run);
    QWidget* historySection();

    // What the access section shows apart from its switches' states: a router change
    // that leaves it alone only moves the switches.
    struct AccessShape {
        std::string caller;
        std::vector<std::pair<std::string, QString>> callers;
        std::vector<std::pair<zand::PluginCatalogEntry, QString>> entries; // with the provider's name
        std::optional<QString> error;
        bool operator==(const AccessShape&) const = default;
    };
    [[nodiscard]] AccessShape accessShape() const;

    QPointer<NativePluginStore> store_;
    zand::RouterClock clock_;
    std::string caller_;
    std::optional<QString> error_;
    QVBoxLayout* layout_ = nullptr;
    bool rebuildQueued_ = false;
    QWidget* access_ = nullptr;
    std::optional<AccessShape> accessShown_;
    std::vector<std::pair<zand::PluginCatalogEntry, QCheckBox*>> switches_;
};

} // namespace kyrozand
