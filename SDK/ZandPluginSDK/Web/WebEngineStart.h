#pragma once

// What every web engine module of the program does once, before it makes any web
// engine object: the private "zand-view" scheme must be known before the engine
// starts, and the engine draws through a context shared with the application's,
// which the program does not ask for at start (that would cost every launch).

#include <QString>

#include <functional>

class QWebEnginePage;

namespace kyrozand::web {

void prepareEngine();

// Runs the expression `script` in the page's main world and hands its value to `done`
// as JSON text (how both modules' callers read results).
void evaluateToJson(QWebEnginePage& page, const QString& script, std::function<void(const QString&)> done);

} // namespace kyrozand::web
