/*
 * Draws an icon and one word on a single line, both read from the peek coordinator and the volume
 * manager at paint time. The widget caches neither: a changed signal from either source refreshes
 * the accessible name and schedules a repaint, and paintEvent() then asks symbolName() and label()
 * again. Both sources are held by reference and must outlive the widget.
 */
#include "Features/Hud/HUDWingLeftView.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"

namespace kyrozand {
namespace {

constexpr double kLeading = 12;
constexpr double kIconFrame = 20;
constexpr double kIconSize = 13;
constexpr double kSpacing = 5;
constexpr double kLabelSize = 12;
constexpr double kSmallestScale = 0.7;

} // namespace

// Brightness is decided first, so `muted` has no effect on it; for volume, mute wins over any
// level. Each bound belongs to the step above it: 0.34 gives two waves, 0.33 gives one.
QString hudSymbolName(SneakPeekType type, float level, bool muted) {
    if (type == SneakPeekType::brightness)
        return level < 0.35F ? QStringLiteral("sun.min.fill") : QStringLiteral("sun.max.fill");
    if (muted)
        return QStringLiteral("speaker.slash.fill");
    if (level < 0.01F)
        return QStringLiteral("speaker.fill");
    if (level < 0.34F)
        return QStringLiteral("speaker.wave.1.fill");
    if (level < 0.67F)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

HUDWingLeftView::HUDWingLeftView(SneakPeekCoordinator& peek, VolumeTargetManager& volume, QWidget* parent)
    : QWidget(parent), peek_(peek), volume_(volume) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Its word is read as text; the symbol says no more than the word does.
    AccessibleControls::setRole(this, QAccessible::StaticText);
    // Both sources need this: the mute state can change the symbol while the peek's own value
    // stays the same.
    const auto changed = [this] {
        setAccessibleName(label());
        update();
    };
    connect(&peek_, &SneakPeekCoordinator::changed, this, changed);
    connect(&volume_, &VolumeTargetManager::changed, this, changed);
    setAccessibleName(label());
}

QString HUDWingLeftView::symbolName() const {
    return hudSymbolName(peek_.type(), peek_.value(), volume_.isMuted());
}

QString HUDWingLeftView::label() const {
    return peek_.type() == SneakPeekType::brightness ? QStringLiteral("Brightness") : volume_.hudLabel();
}

QSize HUDWingLeftView::sizeHint() const {
    return QSize(96, 24);
}

void HUDWingLeftView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double midY = height() / 2.0;
    // The symbol is drawn a little larger than its point size, as a glyph's box is.
    const double box = kIconSize * 1.15;
    PanelSymbols::paint(painter, symbolName(),
                        QRectF(kLeading + (kIconFrame - box) / 2, midY - box / 2, box, box),
                        PanelForeground::at(*this));

    const double left = kLeading + kIconFrame + kSpacing;
    // At the hinted width of 96 the word starts at 12 + 20 + 5 = 37 and has 59 pixels left. A
    // widget narrower than 37 gives 0, not a negative width.
    const double available = std::max(0.0, width() - left);
    QFont font = panelFont(kLabelSize, QFont::Medium);
    const QString text = label();
    // One line: the word shrinks down to 70 % before it is cut short.
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // The cast rounds down: a word 80 pixels wide scales by 59 / 80 = 0.7375, so 12 becomes 8.85
    // and then 8. The lower limit of 0.7 gives 8.4, also 8, and elision deals with what still does
    // not fit.
    if (natural > available && natural > 0)
        font.setPixelSize(
            std::max(1, static_cast<int>(kLabelSize * std::max(kSmallestScale, available / natural))));
    painter.setFont(font);
    painter.setPen(PanelForeground::at(*this, 0.6));
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, available);
    painter.drawText(QRectF(left, 0, available, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

} // namespace kyrozand
