#pragma once

// Decides, for the current default output, whether volume changes act on the system's
// own output or on the plugin control the user chose for that output, and publishes
// one merged state for the wings, the keys and the settings pane: level, mute, what
// can be changed now, whether a command waits, a status sentence and names.
//
// The choices are kept per output UID under "hud.volumeRoutes.v1". The state of a
// routed control ages with time alone (it turns stale 45 s after its last
// observation), so a refresh runs every second, but only while the current output has
// a route: an output on the system's volume changes only by events.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Features/Hud/VolumeRoutes.h"
#include "zand/PluginVolume.h"

namespace kyrozand {

class HUDVolumeManager;
class MainScheduler;
class ScheduledWork;
class SneakPeekCoordinator;
class UserDefaults;

class VolumeTargetManager final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* routesKey = "hud.volumeRoutes.v1";
    static constexpr const char* unreadableRoutesKey = "hud.volumeRoutes.v1.unreadable";
    static constexpr const char* systemSelection = "mac";
    static constexpr std::chrono::milliseconds refreshPeriod{1000};

    [[nodiscard]] static VolumeTargetManager& shared();
    VolumeTargetManager(HUDVolumeManager& hardware, PluginVolumeRegistry& registry,
                        SneakPeekCoordinator& peek, UserDefaults& defaults, MainScheduler& scheduler,
                        QObject* parent = nullptr);
    ~VolumeTargetManager() override;

    [[nodiscard]] float volume() const { return volume_; }
    [[nodiscard]] bool isMuted() const { return muted_; }
    [[nodiscard]] bool available() const { return available_; }
    [[nodiscard]] bool canMute() const { return canMute_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] const QString& status() const { return status_; }
    [[nodiscard]] const QString& targetName() const { return targetName_; }
    [[nodiscard]] const QString& selectionID() const { return selectionID_; }
    [[nodiscard]] const QString& outputName() const { return outputName_; }

    void start();
    // "mac" or the selection id of a registered endpoint, for the current output.
    void select(const QString& id);
    // True when the output is routed to a plugin control (whatever came of it).
    bool perform(const zand::PluginVolumeOperation& operation);
    [[nodiscard]] bool outputCanBeMapped() const;
    [[nodiscard]] QString hudLabel() const;
    // Whether the output `uid` has a saved plugin control.
    [[nodiscard]] bool isRouted(const QString& uid) const;
    // Whether the 1 s refresh is waiting.
    [[nodiscard]] bool refreshScheduled() const { return tick_ != nullptr; }

    // Unix seconds, for the freshness of a routed control.
    std::function<double()> now;

Q_SIGNALS:
    void changed();

private:
    void loadRoutes();
    void scheduleSync();
    void sync();
    void updateTick(bool routed);
    void showPeek(const zand::PluginVolumeOperation& operation);
    void saveRoutes();

    HUDVolumeManager& hardware_;
    PluginVolumeRegistry& registry_;
    SneakPeekCoordinator& peek_;
    UserDefaults& defaults_;
    MainScheduler& scheduler_;
    VolumeRoutes routes_;
    // The stored value did not decode: it is copied aside before it is first replaced.
    bool routesUnreadable_ = false;
    bool started_ = false;
    std::unique_ptr<ScheduledWork> pendingSync_;
    std::unique_ptr<ScheduledWork> tick_;
    QString previousOutput_;
    std::optional<PluginVolumeTarget> previousTarget_;

    float volume_ = 0;
    bool muted_ = false;
    bool available_ = false;
    bool canMute_ = false;
    bool busy_ = false;
    QString status_;
    QString targetName_ = QStringLiteral("System audio");
    QString selectionID_ = QString::fromLatin1(systemSelection);
    QString outputName_ = QStringLiteral("System audio output");
};

} // namespace kyrozand
