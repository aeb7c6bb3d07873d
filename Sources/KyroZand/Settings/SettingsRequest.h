#pragma once

// A request from elsewhere in the program to show one section of a settings pane (the
// workflow editor's "Module access…" asks for Modules → "Actions and connections"). It
// waits here until a settings window takes it: at once when one is open, else when the
// next one comes on screen. Held in memory only: a request never outlives the program.

#include <QObject>
#include <QString>

#include <optional>

#include "Settings/SettingsPanes.h"

namespace kyrozand {

class SettingsRequest final : public QObject {
    Q_OBJECT
public:
    struct Section {
        SettingsPane pane = SettingsPane::general;
        // The title of the section within the pane; empty for the pane's top.
        QString title;
    };

    [[nodiscard]] static SettingsRequest& shared();

    void show(SettingsPane pane, const QString& sectionTitle = {});
    // The request waiting, which is then gone.
    [[nodiscard]] std::optional<Section> take();

Q_SIGNALS:
    void requested();

private:
    std::optional<Section> pending_;
};

} // namespace kyrozand
