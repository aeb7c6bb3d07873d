#pragma once

// What every web engine module of the program does once, before it makes any web
// engine object: the private "zand-view" scheme must be known before the engine
// starts, and the engine draws through a context shared with the application's,
// which the program does not ask for at start (that would cost every launch).

#include <QString>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace kyrozand::web {

// Also starts the engine, once, with peer-to-peer traffic closed for every page it will
// ever load: no UDP and no STUN for a peer connection of any frame.
void prepareEngine();

// Takes peer connections and media devices away from every frame of every page of
// `profile` before the page's own scripts run. The program's pages talk to the program
// only; a peer connection would be a way out of their content security policy, which
// the engine does not apply to WebRTC.
void withoutPeerConnections(QWebEngineProfile& profile);

// Where a page's console reaches the program's log: warnings and errors only (as the
// engine's own default), each on one line of bounded length, and all pages of one kind
// ("plugin page", "plugin pages") within one budget: the first lines of each minute,
// then a count of the rest.
void logConsoleMessage(const QString& kind, const QString& kindPlural, QWebEnginePage::JavaScriptConsoleMessageLevel level,
                       const QString& message, int lineNumber, const QString& sourceID);

// Runs the expression `script` in the page's main world and hands its value to `done`
// as JSON text (how both modules' callers read results).
void evaluateToJson(QWebEnginePage& page, const QString& script, std::function<void(const QString&)> done);

} // namespace kyrozand::web
