#pragma once

// The switches the web engine starts with. The engine reads its switches once, from
// QTWEBENGINE_CHROMIUM_FLAGS when that is set and otherwise from what follows
// "--webEngineArgs" among the program's own arguments. The program always starts it
// through the variable, with its own switches (the network closed to pages) and, of the
// user's, only those on a short list that choose how pages are drawn (GPU, rasterizer,
// scale, colour profile). Every other switch of the user's is left out, whatever it is:
// a switch that loosens what a page may reach (web security, site isolation, file
// access, the sandbox, the proxy, remote debugging) can never reach the engine, under
// any spelling the engine would read.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kyrozand::web {

// The engine's switches that close its network, for the relay's port.
QStringList enginePeerSwitches(int relayPort);

// An argument as the engine reads it: without the blanks (space, tab, line feed,
// carriage return, vertical tab, form feed) at either end.
QString engineTrimmed(const QString& argument);

// A switch as the engine reads an argument: "--name=value" or "-name=value", the
// value after the first "="; none for "-", "--" and anything else.
struct EngineSwitch {
    QString key;
    QString value;
};
std::optional<EngineSwitch> engineSwitch(const QString& argument);

// The arguments the engine splits the variable's text into.
QStringList engineArguments(const QString& flags);

// Where the user's switches for the engine are: the variable when it is set (it then
// replaces the program's arguments, as it does for the engine), else the program's
// arguments after "--webEngineArgs" (the first argument, the program itself, is never
// one of them).
struct UserEngineSwitches {
    QString source; // "QTWEBENGINE_CHROMIUM_FLAGS", "--webEngineArgs", or empty for none
    QStringList arguments;
};
UserEngineSwitches userEngineSwitches(const std::optional<QByteArray>& variable,
                                      const QStringList& programArguments);

// Names of the user's switches the engine may start with, and of the features those of
// them that name features may name, in the order the README lists them.
QStringList allowedEngineSwitches();
QStringList allowedEngineFeatures();

// What the engine starts with: `flags` is the variable's text, the user's allowed
// switches first, as the engine reads them, and the program's own last (of two switches
// of one name the engine keeps the last); `dropped` holds every argument of the user's
// that was left out, trimmed, in the order given (an argument whose features were
// partly allowed is named by the features left out).
struct EngineStart {
    QByteArray flags;
    QStringList dropped;
};
EngineStart engineStart(const QStringList& userArguments, int relayPort);

// The one log line that names what was left out, or the empty text when nothing was:
// each argument cut to a bounded length, the whole bounded, controls shown as "?".
QString droppedSwitchesLine(const UserEngineSwitches& given, const QStringList& dropped);

} // namespace kyrozand::web
