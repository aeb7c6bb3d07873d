/*
 * Carries the keyboard focus from controls about to go to their counterparts among new ones. The
 * object is made while the old control still has the focus, and notes its place among the tab
 * stops, its name and how many earlier stops share that name. Later handTo looks for the same name
 * and occurrence, then the same place, then an enabled neighbour, and last the fallback. Old and
 * new controls are listed by the same helper, so a noted place means the same in both lists.
 */
#include "zand/widgets/KeyboardHandOver.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>

namespace zand {

namespace {

// What the control is called: a screen reader's name, else its object name, else its text.
QString nameOf(const QWidget* widget) {
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return {};
}

// The controls among `roots` and their children that Tab stops at, disabled ones too, in
// the order they were made (the same code builds the old controls and the new, so the
// places correspond), with `also` wherever it is among them.
QList<QWidget*> stops(const QList<QWidget*>& roots, const QWidget* also = nullptr,
                      const QList<QWidget*>& passedOver = {}) {
    QList<QWidget*> out;
    const auto within = [&](const QWidget* widget) {
        return std::any_of(passedOver.begin(), passedOver.end(), [&](const QWidget* root) {
            return root != nullptr && (root == widget || root->isAncestorOf(widget));
        });
    };
    const auto consider = [&](QWidget* widget) {
        // The mask is compared with TabFocus itself, so click-only controls drop out while strong
        // focus passes. Visibility is asked relative to the window, so controls count even before
        // the window is on screen.
        const bool stop = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                          widget->focusProxy() == nullptr && widget->isVisibleTo(widget->window()) &&
                          !within(widget);
        if (stop || widget == also)
            out.append(widget);
    };
    for (QWidget* root : roots) {
        if (root == nullptr)
            continue;
        consider(root);
        for (QWidget* child : root->findChildren<QWidget*>())
            consider(child);
    }
    return out;
}

} // namespace

KeyboardHandOver::KeyboardHandOver(const QList<QWidget*>& before, const QList<QWidget*>& leaving) {
    for (QWidget* root : leaving) {
        if (root == nullptr)
            continue;
        // A window remembers its focus widget even while it is inactive, so this works in the
        // background too.
        QWidget* focus = root->window()->focusWidget();
        if (focus == nullptr || (focus != root && !root->isAncestorOf(focus)))
            continue;
        const QList<QWidget*> old = stops(before, focus);
        index_ = static_cast<int>(old.indexOf(focus));
        name_ = nameOf(focus);
        // With stops named Open, Edit, Open and the focus on the third, one earlier match is
        // counted and occurrence_ becomes 1. A nameless control is found again by place alone.
        if (!name_.isEmpty())
            occurrence_ = static_cast<int>(std::count_if(old.begin(), old.begin() + index_,
                                                         [&](QWidget* w) { return nameOf(w) == name_; }));
        return;
    }
}

void KeyboardHandOver::handTo(const QList<QWidget*>& arriving, QWidget* fallback) const {
    handTo(arriving, fallback, {});
}

void KeyboardHandOver::handTo(const QList<QWidget*>& arriving, QWidget* fallback,
                              const QList<QWidget*>& leaving) const {
    // No focus was noted, so whatever has the keyboard now keeps it.
    if (index_ < 0)
        return;
    for (QWidget* root : arriving) {
        // Children made after their parent was shown stay hidden until something shows them, and
        // stops() would skip them. A control that was hidden on purpose carries the attribute and
        // stays hidden.
        if (root != nullptr && root->isHidden() && !root->testAttribute(Qt::WA_WState_ExplicitShowHide))
            root->show();
    }
    const QList<QWidget*> candidates = stops(arriving, nullptr, leaving);
    qsizetype at = -1;
    if (!name_.isEmpty()) {
        int seen = 0;
        for (qsizetype i = 0; i < candidates.size() && at < 0; ++i) {
            if (nameOf(candidates.at(i)) == name_ && seen++ == occurrence_)
                at = i;
        }
    }
    // The place is clamped to the new list: place 4 among three candidates becomes 2.
    if (at < 0 && !candidates.isEmpty())
        at = std::min<qsizetype>(index_, candidates.size() - 1);
    QWidget* target = nullptr;
    // Searches from the chosen place to the end, then backwards from just before it. With place 2
    // of four and both 2 and 3 disabled, 1 is tried next, then 0.
    for (qsizetype i = at; i >= 0 && i < candidates.size() && target == nullptr; ++i) {
        if (candidates.at(i)->isEnabled())
            target = candidates.at(i);
    }
    for (qsizetype i = at - 1; i >= 0 && target == nullptr; --i) {
        if (candidates.at(i)->isEnabled())
            target = candidates.at(i);
    }
    if (target == nullptr)
        target = fallback;
    if (target != nullptr)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace zand
