#pragma once

// The grouped sections of the panes that lay out rows of their own (Modules and the
// plugin settings inside it, System, Notes, To-dos, Shortcuts): the same section as
// SettingsForm's, a title over a rounded box of rows (ZandStyle.md), and plain wrapped
// texts (never rich text).

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kyrozand::settingsSection {

// A plain, wrapped text; `caption` uses the caption size of notes.
[[nodiscard]] QLabel* text(const QString& value, QWidget* parent, std::optional<QColor> color = std::nullopt,
                           bool caption = false);
// The colour of explanatory notes under the controls.
[[nodiscard]] QColor secondaryText(const QWidget* widget);
// A section under `heading` (taken over; none without one); `rows` receives the box's
// layout, to which the caller adds the section's rows.
[[nodiscard]] QWidget* section(QWidget* heading, QVBoxLayout*& rows, QWidget* parent);
// The same under a plain heading; an empty one shows none.
[[nodiscard]] QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent);
// Scrolls the page that holds `widget` until all of it is in view (a sentence that
// appeared below the visible part of the pane), once its new place is laid out; with
// `toTop`, until the widget's top stands at the top of the view (a whole section).
void reveal(QWidget* widget, bool toTop = false);

} // namespace kyrozand::settingsSection
