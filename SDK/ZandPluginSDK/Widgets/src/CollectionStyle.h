#pragma once

// The text styles and colours of the collection renderer, taken from the widget's own
// font and palette so the renderer follows the panel it is placed in.

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

#include "zand/PluginCollectionRules.h"

class QWidget;

namespace zand::collection_style {

[[nodiscard]] QFont callout(const QWidget* w, QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont caption(const QWidget* w, QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont caption2(const QWidget* w);
[[nodiscard]] QFont headline(const QWidget* w);
[[nodiscard]] QFont title3(const QWidget* w);
[[nodiscard]] QFont largeTitle(const QWidget* w);

[[nodiscard]] QColor primary(const QWidget* w);
[[nodiscard]] QColor secondary(const QWidget* w);
[[nodiscard]] QColor tertiary(const QWidget* w);
[[nodiscard]] QColor accent(const QWidget* w);
[[nodiscard]] QColor white(double opacity);
[[nodiscard]] QColor blue();
[[nodiscard]] QColor green();
[[nodiscard]] QColor orange();
[[nodiscard]] QColor fileColor(collection_rules::FileColor color);

[[nodiscard]] inline QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace zand::collection_style
