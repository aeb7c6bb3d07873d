#pragma once

// A paste into a web page we show. The engine reads the clipboard through Qt in this
// process, on the main thread, and waits there for the clipboard's owner: the program
// takes the page's paste keys and middle clicks before the engine sees them, reads the
// clipboard itself without waiting (Support/FieldPaste in the program), and hands the
// text to the view's `pasteText`, which types it into the page here.

#include <QPoint>
#include <QString>

class QWebEngineView;

namespace kyrozand::web {

// Types `text` into the page's focused field, as the engine's "insert text" editing
// command does (an input event the page sees, a step its undo takes back); at `at`, a
// middle click's place in the view, the field there takes it. Nothing happens where no
// field takes text.
void typeIntoPage(QWebEngineView& view, const QString& text, const QPoint& at);

// The view's standard context menu at `globalPosition`, with its Paste items starting
// the program's paste (as the paste key does) instead of the engine's own.
void showContextMenu(QWebEngineView& view, const QPoint& globalPosition);

} // namespace kyrozand::web
