#pragma once

// A view that builds some of its controls anew from a signal keeps the keyboard where it
// was. Before the old controls are hidden, the one that has the keyboard hands it to its
// counterpart among the new ones: the control of the same name (the third "Run" to the
// third "Run"), else the one at the same place among the controls Tab stops at (in the
// order they were made), else the last of them. A counterpart that is disabled now passes
// the keyboard to the next control that can take it (else the one before), and when
// none can, a fallback takes it. Left to Qt, hiding the control that has the keyboard moves it
// along the Tab chain, through other controls about to go, setting off what each of them
// does when it takes the keyboard, and a control deleted with the keyboard leaves its
// window with none.
//
//     const KeyboardHandOver handOver({oldBody});
//     ... build newBody ...
//     handOver.handTo({newBody}, fallback);
//     oldBody->hide();
//     oldBody->deleteLater();

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

namespace zand {

class KeyboardHandOver {
public:
    // Where the keyboard is among `leaving` and their children, in their window (also
    // while the window is not the active one); nowhere when it is elsewhere. When only
    // some of the controls `before` leave, the place counts among all of them, so that
    // it is found again among all that are there after.
    explicit KeyboardHandOver(const QList<QWidget*>& leaving) : KeyboardHandOver(leaving, leaving) {}
    KeyboardHandOver(const QList<QWidget*>& before, const QList<QWidget*>& leaving);

    [[nodiscard]] bool heldKeyboard() const { return index_ >= 0; }

    // When the keyboard was among the leaving controls: shows `arriving` (as their
    // layouts would on the next turn) and gives the keyboard to the counterpart among
    // them, or to `fallback` when none of them can take it.
    void handTo(const QList<QWidget*>& arriving, QWidget* fallback = nullptr) const;
    // The same, for a view that updates most of its controls in place and takes only some
    // away: `arriving` are the roots that stay (with their kept and new controls), and the
    // controls within `leaving`, still on screen until the caller hides them, are passed over.
    void handTo(const QList<QWidget*>& arriving, QWidget* fallback, const QList<QWidget*>& leaving) const;

private:
    QString name_;
    // Which of the controls of that name it was.
    int occurrence_ = 0;
    int index_ = -1;
};

} // namespace zand
