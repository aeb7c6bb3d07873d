#pragma once

// Shows plugins' floating captions, one at a time: the newest caption wins, whichever
// plugin sent it, and goes away by itself after 4 s (work in progress) or 5 s (a
// result). Time counts on the boot clock, so a caption due while the machine slept is
// gone on wake. Main thread only.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Plugins/CaptionPanel.h"
#include "zand/PluginTransientCaption.h"

class QScreen;

namespace kyrozand {

class MainScheduler;
class ScheduledWork;

class TransientCaptionPresenter final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    using ScreenNumber = std::function<std::optional<std::uint32_t>(const QScreen*)>;

    // Real time on CLOCK_BOOTTIME, screens numbered by their RandR output.
    explicit TransientCaptionPresenter(QObject* parent = nullptr);
    TransientCaptionPresenter(MainScheduler& scheduler, Clock clock, ScreenNumber screenNumber,
                              QObject* parent = nullptr);
    ~TransientCaptionPresenter() override;

    void receive(const zand::PluginTransientCaption& caption, const std::string& pluginID);
    // Hides the caption when this plugin owns it.
    void hide(const std::string& pluginID);
    // Hides everything and drops the window; a later caption makes a new one.
    void stop();

    [[nodiscard]] CaptionPanel* panel() const { return panel_; }
    [[nodiscard]] const std::optional<std::string>& owner() const { return owner_; }

    [[nodiscard]] static std::chrono::milliseconds bootClock();

private:
    void expire();

    MainScheduler& scheduler_;
    Clock clock_;
    ScreenNumber screenNumber_;
    QPointer<CaptionPanel> panel_;
    std::optional<std::string> owner_;
    std::unique_ptr<ScheduledWork> expiry_;
    std::chrono::milliseconds deadline_{0};
};

} // namespace kyrozand
