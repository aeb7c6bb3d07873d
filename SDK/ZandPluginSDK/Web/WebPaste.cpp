/*
 * Inserts given text into a page by running a script there, and shows a context menu whose paste
 * entries post Ctrl+V to the view. The two functions share no state and do not call each other:
 * the menu entries carry no text, only key events. Which field receives the text is decided inside
 * the script, when it runs in the page.
 */
#include "WebPaste.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace kyrozand::web {

namespace {

// In a world of its own: the page's scripts cannot replace what it calls.
constexpr const char* kTypeText = R"JS(
(function (text, x, y) {
  "use strict";
  function takesText(element) {
    if (!element || element.disabled || element.readOnly) return false;
    if (element.isContentEditable) return true;
    if (element.tagName === "TEXTAREA") return true;
    if (element.tagName !== "INPUT") return false;
    var type = (element.getAttribute("type") || "text").toLowerCase();
    return ["text", "search", "url", "tel", "email", "password", "number"].indexOf(type) >= 0;
  }
  if (x >= 0 && y >= 0) {
    var clicked = document.elementFromPoint(x, y);
    while (clicked && !takesText(clicked)) clicked = clicked.parentElement;
    if (!clicked) return false;
    if (document.activeElement !== clicked) clicked.focus();
  }
  if (!takesText(document.activeElement)) return false;
  document.execCommand("insertText", false, text);
  return true;
})
)JS";

} // namespace

// With a point, the script climbs from the element there to the nearest one that takes text and
// focuses it; finding none, it stops rather than fall back to the focused field.
void typeIntoPage(QWebEngineView& view, const QString& text, const QPoint& at) {
    QWebEnginePage* page = view.page();
    if (page == nullptr)
        return;
    // The text as a JSON string, which is a JavaScript string as it stands.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The script's elementFromPoint counts in CSS pixels, so view coordinates are divided by the
    // zoom: at 1.5, a click at (300, 150) becomes (200, 100).
    const double zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
    // One negative coordinate is enough to select the focused field instead.
    const QString point = at.x() >= 0 && at.y() >= 0
                              ? QStringLiteral("%1, %2").arg(at.x() / zoom).arg(at.y() / zoom)
                              : QStringLiteral("-1, -1");
    // The literal is a one-element array, hence the [0] that takes the string out.
    page->runJavaScript(QString::fromUtf8(kTypeText) + QStringLiteral("(") + literal +
                            QStringLiteral("[0], ") + point + QStringLiteral(")"),
                        QWebEngineScript::ApplicationWorld);
}

void showContextMenu(QWebEngineView& view, const QPoint& globalPosition) {
    QMenu* menu = view.createStandardContextMenu();
    if (menu == nullptr)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QWebEnginePage::WebAction which :
         {QWebEnginePage::Paste, QWebEnginePage::PasteAndMatchStyle}) {
        QAction* engines = view.pageAction(which);
        if (engines == nullptr || !menu->actions().contains(engines))
            continue;
        // Owned by the menu, so it goes when the menu deletes itself on closing.
        auto* ours = new QAction(engines->text(), menu);
        ours->setEnabled(engines->isEnabled());
        QObject::connect(ours, &QAction::triggered, &view, [target = &view] {
            // The paste key, as the user would press it: the program's paste takes it.
            QWidget* keys = target->focusProxy() != nullptr ? target->focusProxy() : target;
            QCoreApplication::postEvent(keys,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
            QCoreApplication::postEvent(keys,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier));
        });
        // Inserted first, because the engine's action marks the position and must still be in the
        // menu.
        menu->insertAction(engines, ours);
        menu->removeAction(engines);
    }
    menu->popup(globalPosition);
}

} // namespace kyrozand::web
