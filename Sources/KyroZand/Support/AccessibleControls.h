#pragma once

// What assistive technologies are told about controls of our own that Qt cannot know by
// their class: a painted button that is a tab of a tab list, a field that steps a value,
// the tab list itself. A widget given a role here is described with that role, its
// accessible name (or its button title), its value text and its selected state; a button
// answers the press action, a field that steps answers increase and decrease.

#include <QAccessible>

class QWidget;

namespace kyrozand::AccessibleControls {

// Describes `widget` with `role` from now on. Only for widgets of our own classes: Qt's
// own classes keep their own descriptions.
void setRole(QWidget* widget, QAccessible::Role role);

// The value text read out for `widget` (a field's number, a slider's level).
void setValueText(QWidget* widget, const QString& value);

// Marks `widget` (a tab of a tab list, a row) as the selected one, or not, and tells
// assistive technologies when that changes.
void setSelected(QWidget* widget, bool selected);

} // namespace kyrozand::AccessibleControls
