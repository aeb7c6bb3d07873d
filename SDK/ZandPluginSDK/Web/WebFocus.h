#pragma once

// Which node of a web view has the keyboard, as assistive technologies are told. Qt
// describes the engine's view, and the widget inside it that takes the keyboard for the
// page (the view's focus proxy), as focused whenever the keyboard is in the page: a
// widget's description follows the keyboard through its focus proxy. The engine describes
// the page's own focused node as focused too, so a screen reader found two or three
// focused nodes where the keys go to one. Described here, the view and that widget are
// focused only while the page has no focused node of its own (its tree not there yet, or
// the engine's accessibility off), and they hand on the page's tree as Qt's own
// descriptions do. What a reader is told follows the same rule: the page's focused node
// is told of where Qt tells of the engine's widget taking the keyboard, and the engine's
// late word that the page itself took the focus, after the control that took it, is not
// passed on. With the keyboard on a control outside the page, the engine still says its
// page's last focused node has the focus: its own nodes' states are not ours to describe.

class QWebEngineView;

namespace kyrozand::web {

// Describes `view` and the widget the engine gives the keyboard to inside it (made anew
// when a renderer ended) so from now on. Called once the view has its page.
void describeFocus(QWebEngineView& view);

} // namespace kyrozand::web
