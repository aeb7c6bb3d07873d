/*
 * Holds the fixed table of pane titles and symbols and the shared registry of pane builders. Both
 * are arrays indexed by the enumerator's value, so the order of the enumeration, the table and
 * `count` must change together. A feature stores its builder with setBuilder(), and the window
 * later fetches it by the same pane.
 */
#include "Settings/SettingsPanes.h"

namespace kyrozand {
namespace settingsPane {
namespace {

struct PaneInfo {
    const char* title;
    const char* symbol;
};

// In the order of the enumeration, which is the sidebar's.
constexpr std::array<PaneInfo, count> infos{{
    {"General", "gear"},
    {"Appearance", "paintbrush"},
    {"Modules", "puzzlepiece.extension"},
    {"Layout", "rectangle.3.group"},
    {"Status wings", "bolt.badge.clock"},
    {"Media", "play.circle"},
    {"Calendar", "calendar"},
    {"Tray", "tray.full"},
    {"HUD", "rectangle.tophalf.inset.filled"},
    {"System", "battery.100.bolt"},
    {"Mirror", "web.camera"},
    {"Timers", "timer"},
    {"Notes", "note.text"},
    {"To-dos", "checklist"},
    {"Shortcuts", "app.connected.to.app.below.fill"},
}};

} // namespace

// Casts the indices 0 to count - 1 to panes, which holds while the enumerators run from zero
// without gaps: index 3 gives layout.
const std::array<SettingsPane, count>& all() {
    static const std::array<SettingsPane, count> panes = [] {
        std::array<SettingsPane, count> result{};
        for (std::size_t i = 0; i < count; ++i)
            result[i] = static_cast<SettingsPane>(i);
        return result;
    }();
    return panes;
}

QString title(SettingsPane pane) {
    return QString::fromUtf8(infos[static_cast<std::size_t>(pane)].title);
}

QString systemImage(SettingsPane pane) {
    return QString::fromUtf8(infos[static_cast<std::size_t>(pane)].symbol);
}

std::optional<SettingsPane> fromTitle(const QString& text) {
    for (SettingsPane pane : all())
        if (title(pane) == text)
            return pane;
    return std::nullopt;
}

} // namespace settingsPane

SettingsPanes& SettingsPanes::shared() {
    static SettingsPanes panes;
    return panes;
}

// A second builder for a pane replaces the first, and an empty one makes has() false again.
void SettingsPanes::setBuilder(SettingsPane pane, Builder builder) {
    builders_[static_cast<std::size_t>(pane)] = std::move(builder);
}

// May return an empty function, and calling that throws, so ask has() first.
const SettingsPanes::Builder& SettingsPanes::builder(SettingsPane pane) const {
    return builders_[static_cast<std::size_t>(pane)];
}

} // namespace kyrozand
