/*
 * Turns one plugin action into a tool button. The constructor fixes the look, symbol or label, and
 * wires the click to the callback it was given. The action is stored in the button, so the click
 * handler and later repaints of the symbol read the same copy. A symbol is a rendered pixmap in a
 * fixed colour, which is why a palette change has to draw it again.
 */
#include "CollectionActionButton.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include "CollectionStyle.h"
#include "zand/PluginCollectionRules.h"
#include "zand/widgets/Symbols.h"
#include "zand/widgets/ControlText.h"

namespace zand {

namespace {

QIcon symbolIcon(const QString& name, const QColor& color, int side, qreal ratio) {
    // The pixmap holds device pixels while the drawing stays in points: side 16 at ratio 1.5 gives
    // 24 by 24 pixels, and the ratio set next lets the painter keep using a 16 by 16 box.
    QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    symbols::paint(painter, name, QRectF(0, 0, side, side), color);
    return QIcon(pixmap);
}

} // namespace

void CollectionActionButton::paintSymbol() {
    setIcon(symbolIcon(collection_style::text(collection_rules::actionSymbol(action_)),
                       palette().color(QPalette::ButtonText), 16, devicePixelRatioF()));
}

void CollectionActionButton::changeEvent(QEvent* event) {
    // The symbol is drawn in the text colour of the panel the button sits in.
    if (event->type() == QEvent::PaletteChange && iconOnly_)
        paintSymbol();
    QToolButton::changeEvent(event);
}

CollectionActionButton::CollectionActionButton(PluginAction action, bool iconOnly,
                                               std::function<void(const PluginAction&)> tapped,
                                               QWidget* parent)
    : QToolButton(parent), action_(std::move(action)), iconOnly_(iconOnly) {
    const QString label = collection_style::text(action_.label);
    if (iconOnly) {
        paintSymbol();
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        setText(zand::controlText(label));
        setFont(collection_style::caption(this, QFont::Medium));
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // An icon-only button shows no words, so the tooltip and the accessible name are where its
    // label can be found.
    setToolTip(label);
    setAccessibleName(label);
    setEnabled(action_.enabled);
    setAutoRaise(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this, tapped = std::move(tapped)] {
        if (action_.enabled && tapped)
            tapped(action_);
    });
}

} // namespace zand
