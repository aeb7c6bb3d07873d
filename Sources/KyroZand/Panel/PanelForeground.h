#pragma once

// The colour of what the panel draws on the background it stands on: its texts,
// symbols and handles. The background chooses it and hands it down in the palette its
// children inherit: the open and closed panel's view for the panel's own background
// (white, or black on a light one), a card for what sits on it (white on the dark card).
// In that palette WindowText is the foreground and PlaceholderText the faintest text
// that still reads 4.5:1 there. A view that draws on the panel takes its colours here
// when it paints, never a white of its own, so it follows every change of background.

#include <QColor>
#include <QPalette>

class QWidget;

namespace kyrozand::PanelForeground {

// The foreground at `opacity`, never fainter than what reads where `palette` belongs: on
// a background that allows no faint text, a caption meant at 55 % is drawn as it must be.
[[nodiscard]] QColor at(const QPalette& palette, double opacity = 1);
// The same for the palette of `widget`.
[[nodiscard]] QColor at(const QWidget& widget, double opacity = 1);

// The foreground at exactly `opacity`, for a fill or track that says nothing of its own
// (the empty part of a level, a placeholder's box): no floor.
[[nodiscard]] QColor tint(const QWidget& widget, double opacity);

// `color` (a state's red, green or yellow) where it reads `ratio`:1 on the background
// `widget` stands on, else the foreground there at the colour's own opacity: a green on
// a light panel is drawn dark. Where no background is declared, `color` itself.
[[nodiscard]] QColor readable(const QWidget& widget, const QColor& color, double ratio = 4.5);

// A highlight behind the foreground (the selected tab's capsule): the foreground at
// `opacity`, or as much fainter as it takes for the foreground to read 4.5:1 on it over
// the declared background: on a mid grey, a dark veil would take the text's contrast.
[[nodiscard]] QColor highlight(const QWidget& widget, double opacity);

// Declares `owner` a background for `readable`: the two ends of what it shows, opaque.
void setBackground(QWidget& owner, const QColor& start, const QColor& end);

// Puts `foreground` and `faintest` (the foreground at the least opacity that reads) in
// the active and inactive groups of `palette`, as the colours of text, window text and
// button text, and of placeholders.
void apply(QPalette& palette, const QColor& foreground, const QColor& faintest);

} // namespace kyrozand::PanelForeground
