#pragma once

// Launch at login, as the desktop's autostart entry
// ("$XDG_CONFIG_HOME/autostart/kyrozand.desktop").
//
// The entry's file name is the program's, but whatever lies there may have been written by
// another copy of the program (a build folder, a prefix since removed) or by the user for
// another program. Launch at login is on only while the entry starts this very program,
// and an entry that starts anything else is never removed, and replaced only when the
// user, told what it starts, asks for it.

#include <optional>

#include <QString>

#include "Support/ProgramIdentity.h"

namespace kyrozand {

class LoginItem {
public:
    // What the autostart entry starts, as read at one moment.
    struct Entry {
        enum class State {
            // No entry: nothing is started at login.
            absent,
            // It starts this program.
            ours,
            // It starts this program, but the desktop is told to skip it.
            oursSwitchedOff,
            // It starts another program, another copy of this one, or nothing.
            other,
            // It cannot be read as a desktop entry.
            unreadable,
            // A folder stands at the entry's path: nothing is started, and no entry can
            // be written there until the user moves it.
            folder,
        };
        State state = State::absent;
        // The program its Exec starts: an absolute path when it names one or is found on
        // the search path, else the name as written; empty when it names none.
        QString program;
        // Whether that program is there, as a file that can be run.
        bool programFound = false;

        bool operator==(const Entry&) const = default;
    };

    // The entry of the running session, starting the running executable (the installed
    // program when it runs from its prefix) with the program's icon.
    [[nodiscard]] static LoginItem& shared();

    LoginItem(QString entryPath, QString executablePath, QString icon = ProgramIdentity::appId);

    [[nodiscard]] Entry entry() const;
    // True only while the entry starts this program and is not switched off.
    [[nodiscard]] bool isEnabled() const { return entry().state == Entry::State::ours; }

    // Writes (true) or removes (false) this program's entry. An entry the user wrote for
    // this program is kept: it is switched off and on again by its Hidden key. An entry
    // that starts something else is never removed; it is replaced only when `replacing`
    // is that entry as it still reads (the user was told what it starts and switched
    // this on).
    // Returns a description of what failed or was refused, or nothing when the entry is
    // as asked.
    [[nodiscard]] std::optional<QString> setEnabled(bool enabled,
                                                    const std::optional<Entry>& replacing = std::nullopt);

    [[nodiscard]] const QString& entryPath() const { return entryPath_; }

    // The Exec value that starts `executable`, quoted for a desktop entry.
    [[nodiscard]] static QString execLine(const QString& executable);
    // The program an Exec value starts, as written: its first argument with the
    // entry's escapes and quotes undone, past `env` and the variables it sets. Empty
    // when the value names none or its quoting is broken.
    [[nodiscard]] static QString execProgram(const QString& exec);

private:
    // The entry this program writes for itself; nothing, with the reason in `refused`,
    // when it cannot be started at login.
    [[nodiscard]] std::optional<QByteArray> ownEntry(QString* refused) const;

    QString entryPath_;
    QString executablePath_;
    QString icon_;
};

} // namespace kyrozand
