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

// Describes every button, Qt's and ours, with actions that do what its click does: a
// press or a toggle clicks it, a menu's action opens its menu. Called once the application
// object is made, as `describeScrollAreas` is.
void describeButtons();

// Describes scroll areas (the plain ones, and ours derived from them) with a description
// that answers a screen reader's question for a child by a number no longer there (a
// scroll bar hidden between its count and its question: the panel's open and collapse
// resize every area) with none. Qt 6.4's own description reads past the end of its list
// then and hands on whatever lies there as an object: the program crashed. Called once
// the application object is made: the description installed last is asked first.
void describeScrollAreas();

} // namespace kyrozand::AccessibleControls
