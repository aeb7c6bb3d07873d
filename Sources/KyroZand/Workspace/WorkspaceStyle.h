#pragma once

// The type sizes and colours the workspace views share, on the panel's dark surface.

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace kyrozand {

class SettingsStore;

namespace WorkspaceStyle {

[[nodiscard]] QFont caption2(QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont caption(QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont callout(QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont body(QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont headline();
[[nodiscard]] QFont title3(QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont title2(QFont::Weight weight = QFont::Normal);

[[nodiscard]] QColor primary();
[[nodiscard]] QColor secondary();
[[nodiscard]] QColor warning(); // failures shown in place
[[nodiscard]] QColor white(double opacity);
[[nodiscard]] QColor accent(const SettingsStore& settings);

// A wrapped label that shows `text` as typed (never rich text), in `font` and `color`
// where they are given.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent, const QFont& font = QFont(),
                                 const QColor& color = QColor());

} // namespace WorkspaceStyle

} // namespace kyrozand
