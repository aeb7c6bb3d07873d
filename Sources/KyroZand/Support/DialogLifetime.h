#pragma once

// When a dialog of ours may be deleted. A dialog can run event loops of its own: a box
// Qt opens over a file chooser ("Directory not found", a delete question), a context
// menu of its views. Such a loop runs with the dialog's code on the stack below it, and
// often with the box on that stack as the dialog's child. A dialog deleted from inside
// it (a screen reader presses its Cancel, a pane that owns it goes) frees that stack
// object and returns into freed code. A plain deleteLater does not help: asked for
// inside the loop, it is carried out by that same loop.
//
// So a dialog is deleted only once every event loop that runs inside it has returned:
// it notes the loop level it was opened at, and its deletion waits until the thread
// is back at that level.

class QDialog;
class QWidget;

namespace kyrozand::DialogLifetime {

// In place of Qt::WA_DeleteOnClose: `dialog` deletes itself once it has finished
// (accepted, rejected or closed), after every event loop running inside it has returned.
// Call it when the dialog is made, before it is opened.
void deleteWhenFinished(QDialog* dialog);

// For an owner that goes or replaces `dialog`: hides it on the next turn of the event
// loop and deletes it on the same terms. Nothing for a null dialog. Safe in a destructor:
// it does no window work at once.
void release(QWidget* dialog);

} // namespace kyrozand::DialogLifetime
