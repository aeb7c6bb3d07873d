#pragma once

// What every web engine module of the program does once, before it makes any web
// engine object: the private "zand-view" scheme must be known before the engine
// starts, and the engine draws through a context shared with the application's,
// which the program does not ask for at start (that would cost every launch).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include "EngineSwitches.h"

#include <functional>
#include <optional>

namespace kyrozand::web {

// Also starts the engine, once, with its network closed to peer connections for every
// page and frame it will ever load: nothing sent over UDP, and TCP only through the
// frame relay on a loopback port this process holds for its whole life. Of the user's
// engine switches it takes only the allowed ones (EngineSwitches.h) and says once in
// the log which it left out. False, and the engine is not started, when no such port
// could be held, when the relay's thread could not start (the next call tries again),
// or while QTWEBENGINE_REMOTE_DEBUGGING is set.
[[nodiscard]] bool prepareEngine();

// Why the last prepareEngine() did not start the engine. Each module that starts the
// engine gives it to the program as "kyrozand_web_engine_refusal" (its int value).
enum class EngineRefusal { none = 0, port = 1, thread = 2, remoteDebugging = 3 };
EngineRefusal engineRefusal();
inline constexpr const char* engineRefusalEntry = "kyrozand_web_engine_refusal";

// The engine's proxy once the engine started, else null. A view tells it the origins of
// the documents it declares while it is shown, and answers its challenge with the key
// it gives that view alone.
class FrameRelay;
FrameRelay* frameRelay();

// Where a page's console reaches the program's log: warnings and errors only (as the
// engine's own default), each on one line of bounded length, and all pages of one kind
// ("plugin page", "plugin pages") within one budget: the first lines of each minute,
// then a count of the rest.
void logConsoleMessage(const QString& kind, const QString& kindPlural,
                       QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message,
                       int lineNumber, const QString& sourceID);

// Runs the expression `script` in the page's main world and hands its value to `done`
// as JSON text (how both modules' callers read results).
void evaluateToJson(QWebEnginePage& page, const QString& script, std::function<void(const QString&)> done);

} // namespace kyrozand::web
