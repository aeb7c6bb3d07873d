#pragma once

// The pieces every settings pane is made of: grouped sections of rows under an optional
// heading, and plain wrapped texts (never rich text, whatever they hold).

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kyrozand::settingsForm {

// A plain, wrapped text; `caption` uses the small caption font.
[[nodiscard]] QLabel* text(const QString& value, QWidget* parent, std::optional<QColor> color = std::nullopt,
                           bool caption = false);
// The colour of explanatory notes under the controls.
[[nodiscard]] QColor secondaryText(const QWidget* widget);
// One grouped section: an optional heading over a rounded box; `rows` receives the box's
// layout, to which the caller adds the section's rows.
[[nodiscard]] QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent);

} // namespace kyrozand::settingsForm
