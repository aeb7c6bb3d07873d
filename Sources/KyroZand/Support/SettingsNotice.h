#pragma once

#include "Support/FileNotice.h"

namespace kyrozand {

class UserDefaults;

// Tells the user when the settings file could not be read or saved: the sentence is
// shown at the top of the settings window, and each distinct sentence once as a
// desktop notification, when one can be shown.
class SettingsNotice final : public FileNotice {
    Q_OBJECT
public:
    // The notice of the running session, following `UserDefaults::shared()`.
    [[nodiscard]] static SettingsNotice& shared();

    explicit SettingsNotice(UserDefaults& defaults, Notifier notifier = {}, QObject* parent = nullptr);
};

} // namespace kyrozand
