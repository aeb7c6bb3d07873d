#pragma once

// Launch at login, as the desktop's autostart entry
// ("$XDG_CONFIG_HOME/autostart/kyrozand.desktop").

#include <optional>

#include <QString>

#include "Support/ProgramIdentity.h"

namespace kyrozand {

class LoginItem {
public:
    // The entry of the running session, starting the running executable (the installed
    // program when it runs from its prefix) with the program's icon.
    [[nodiscard]] static LoginItem& shared();

    LoginItem(QString entryPath, QString executablePath, QString icon = ProgramIdentity::appId);

    // True only while the entry is there and not hidden.
    [[nodiscard]] bool isEnabled() const;

    // Writes (true) or removes (false) the entry. Returns a description of what failed,
    // or nothing when the entry is as asked.
    [[nodiscard]] std::optional<QString> setEnabled(bool enabled);

    [[nodiscard]] const QString& entryPath() const { return entryPath_; }

    // The Exec value that starts `executable`, quoted for a desktop entry.
    [[nodiscard]] static QString execLine(const QString& executable);

private:
    QString entryPath_;
    QString executablePath_;
    QString icon_;
};

} // namespace kyrozand
