#pragma once

// One adapter command for the player the stream shows (else the one it would choose):
// "send" 0…5, "seek" microseconds, "shuffle" 1…3, "repeat" 1…3.

#include <QDBusConnection>
#include <QStringList>

namespace kyrozand::MprisCommand {

// The process's exit status: 0 when the player took the command.
[[nodiscard]] int run(QDBusConnection& bus, const QStringList& arguments);

} // namespace kyrozand::MprisCommand
