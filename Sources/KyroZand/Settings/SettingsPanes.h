#pragma once

// The settings window's panes: their fixed titles, symbols and order, and the registry
// through which each feature hands the window a builder for its own pane. The window
// lists only the panes that have a builder, always in this order.

#include <QString>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace kyrozand {

class ShelfController;

enum class SettingsPane {
    general,
    appearance,
    modules,
    layout,
    liveActivities,
    media,
    calendar,
    shelf,
    hud,
    system,
    mirror,
    timers,
    notes,
    todos,
    shortcuts,
};

namespace settingsPane {

inline constexpr std::size_t count = 15;

// Every pane in sidebar order.
[[nodiscard]] const std::array<SettingsPane, count>& all();
// The pane's title, which is also its identity.
[[nodiscard]] QString title(SettingsPane pane);
// The pane's symbol name.
[[nodiscard]] QString systemImage(SettingsPane pane);
// The pane whose title is exactly `text` (case-sensitive); anything else gives none.
[[nodiscard]] std::optional<SettingsPane> fromTitle(const QString& text);

} // namespace settingsPane

class SettingsPanes final {
public:
    // Makes a new view of the pane for the window's detail area; the window owns it.
    using Builder = std::function<QWidget*(ShelfController& controller, QWidget* parent)>;

    [[nodiscard]] static SettingsPanes& shared();

    void setBuilder(SettingsPane pane, Builder builder);
    [[nodiscard]] const Builder& builder(SettingsPane pane) const;
    [[nodiscard]] bool has(SettingsPane pane) const { return static_cast<bool>(builder(pane)); }

private:
    std::array<Builder, settingsPane::count> builders_;
};

} // namespace kyrozand
