#pragma once

// The one dark look of every KyroZand window: its colours, the palette the windows and
// their pop-ups take, and the style that draws every control, Qt's own and ours, in
// their normal, hover, pressed, focused and disabled states. The rules for titles,
// spacing and case that go with it are written down in ZandStyle.md beside this file.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>

class QPainter;
class QWidget;
class QRectF;

namespace kyrozand::ZandStyle {

// Surfaces, from the back: the window, a section's rounded box on it, a field or list.
[[nodiscard]] QColor window();
[[nodiscard]] QColor surface();
[[nodiscard]] QColor field();
// Text: primary, secondary (notes, help, values beside sliders) and disabled. Primary and
// secondary keep at least 4.5:1 against every surface above.
[[nodiscard]] QColor text();
[[nodiscard]] QColor secondaryText();
[[nodiscard]] QColor disabledText();
// The outline of a check box or switch that is off: at least 3:1 against every surface.
[[nodiscard]] QColor controlOutline();
// Text of a destructive button ("Quit KyroZand", "Clear Archive", "Remove…").
[[nodiscard]] QColor destructiveText();
// Gives `widget` the destructive text colour while it is enabled; disabled, it dims as
// every control does.
void markDestructive(QWidget* widget);
// What is drawn on the accent colour: black on a light accent, white on a dark one.
[[nodiscard]] QColor onAccent(const QColor& accent);

// The palette of every window, with `accent` as the highlight, in all three colour
// groups (the disabled one dimmed, so a disabled control looks disabled).
[[nodiscard]] QPalette palette(const QColor& accent);

// Makes this look the application's: its style and its palette with `accent`. Every
// window, pop-up list, menu and tooltip takes it from here.
void install(const QColor& accent);

// Fonts of the settings panes: section titles and the caption size of notes.
[[nodiscard]] QFont sectionTitleFont(const QFont& base);
[[nodiscard]] QFont captionFont(const QFont& base);

// Spacing of the settings panes (pixels before scaling).
inline constexpr int paneMargin = 20;      // around a pane's content
inline constexpr int sectionSpacing = 16;  // between sections
inline constexpr int titleSpacing = 6;     // between a section's title and its box
inline constexpr int boxPaddingH = 14;     // inside a section's box, left and right
inline constexpr int boxPaddingV = 12;     // inside a section's box, top and bottom
inline constexpr int rowSpacing = 10;      // between rows in a box
inline constexpr double boxRadius = 8;

// The one focus ring of every window: an accent outline just outside `rect`, rounded by
// `radius`. The style draws it around the focused control (see KeyboardFocus.h); a view
// that paints controls of its own inside one widget (rows of a list) draws it around
// the control that has the keyboard.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QPalette& palette);
// The ring's colour: the accent where it stands out on the dark surfaces (3:1), else the
// text colour.
[[nodiscard]] QColor focusRingColor(const QPalette& palette);
// A control may give its ring a radius of its own (a round button: half its side) with
// this dynamic property, in pixels.
inline constexpr char focusRadiusProperty[] = "zandFocusRadius";
// A field drawn inside a box of its parent's (a borderless line edit in a rounded box)
// sets this Boolean property: its ring goes around the parent.
inline constexpr char focusRingAroundParentProperty[] = "zandFocusRingAroundParent";
// A view that draws the ring itself around a part of it (the row of a list that has the
// keyboard) sets this Boolean property, so no second ring goes around the whole view.
inline constexpr char ownFocusRingProperty[] = "zandOwnFocusRing";

// A switch drawn by a view of our own (a list row's on/off), as the check boxes are:
// the accent with a knob when on, an outlined track when off, dimmed when disabled.
void paintSwitch(QPainter& painter, const QRectF& rect, bool on, bool enabled, const QPalette& palette);

// The style: Fusion's controls on the dark palette, with check boxes and radio buttons
// drawn so that they stay visible on a dark surface, and every group box drawn as a
// settings section: its title above a rounded box in the section colour. Focus is shown
// by one ring around the focused control (Fusion's own focus marks are left out); a click
// on a slider's groove moves it to that point; a wheel over a closed list box, or over a
// spin box or slider that does not have the keyboard, scrolls the page under it instead
// of changing the choice.
class Style final : public QProxyStyle {
    Q_OBJECT
public:
    Style();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kyrozand::ZandStyle
