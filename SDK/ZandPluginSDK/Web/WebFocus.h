#pragma once

// Which node of a web view has the keyboard, as assistive technologies are told. Qt
// describes the engine's view, and the widget inside it that takes the keyboard for the
// page (the view's focus proxy), as focused whenever the keyboard is in the page: a
// widget's description follows the keyboard through its focus proxy. The engine describes
// the page's own focused node as focused too, so a screen reader found two or three
// focused nodes where the keys go to one. Described here, the view and that widget are
// focused only while the page has no focused node of its own (its tree not there yet, or
// the engine's accessibility off), and they hand on the page's tree as Qt's own
// descriptions do. The engine also says its page's last focused node has the focus while
// the keyboard is on another control of the window: each node of the page is described
// here through a description of ours that says what the engine's says, its focus only
// while the view has the keyboard, and the engine's words about its nodes are told of
// these. What a reader is told follows the same rule: the page's focused node is told of
// where Qt tells of the engine's widget taking the keyboard, and the engine's word of a
// node taking the focus is not passed on when that node does not have the keyboard (the
// page's late word that the page itself took it, after the control that took it).

class QWebEngineView;

namespace kyrozand::web {

// Describes `view` and the widget the engine gives the keyboard to inside it (made anew
// when a renderer ended) so from now on. Called once the view has its page.
void describeFocus(QWebEngineView& view);

} // namespace kyrozand::web
