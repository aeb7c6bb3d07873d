/*
 * Builds one card for each slot of the chosen layout that has a view to fill it, then keeps the
 * cards fitted to the widget's size. A change of the layout setting goes through rebuild(), which
 * replaces the cards, while a resize only goes through place(), which moves them. Both ask
 * HomeArrangement for the slots, so positions are not stored here.
 */
#include "Panel/ZandHomeView.h"

#include <QLayout>

#include "Panel/PanelCard.h"
#include "Panel/PanelWidgetProviders.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

ZandHomeView::ZandHomeView(SettingsStore& settings, PanelWidgetProviders& providers, QWidget* parent)
    : QWidget(parent), settings_(settings), providers_(providers) {
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kHomeLayout)
            rebuild();
    });
    rebuild();
}

QList<QPair<HomeWidget, PanelCard*>> ZandHomeView::cards() const {
    QList<QPair<HomeWidget, PanelCard*>> list;
    for (const auto& [widget, card] : cards_)
        if (card)
            list.append({widget, card});
    return list;
}

void ZandHomeView::rebuild() {
    const HomeLayout layout = homeLayout(settings_.homeLayout());
    // built_ lets the first call through even when the setting equals the initial value of
    // layout_.
    if (built_ && layout == layout_)
        return;
    built_ = true;
    layout_ = layout;
    // Deleting a card also deletes the view parented to it; a card already gone reads as null,
    // which delete accepts.
    for (const auto& entry : cards_)
        delete entry.second;
    cards_.clear();

    for (const HomeSlot& slot : HomeArrangement::slots(layout, QSizeF(size()))) {
        QWidget* view = nullptr;
        auto* card = new PanelCard(slot.cardRadius, 0, this);
        switch (slot.widget) {
        case HomeWidget::mediaPlayer:
            if (providers_.mediaPlayerCard)
                view = providers_.mediaPlayerCard(slot.artworkSize, card);
            break;
        case HomeWidget::calendar:
            if (providers_.calendar)
                view = providers_.calendar(card);
            break;
        case HomeWidget::shortcuts:
            if (providers_.shortcuts)
                view = providers_.shortcuts(card);
            break;
        }
        // Reached when the entry is empty or its factory returned null; the unused card must go,
        // as it is already a child of this widget.
        if (view == nullptr) {
            delete card;
            continue;
        }
        card->setContent(view);
        // A child added to a parent that is already visible stays hidden until shown.
        card->show();
        cards_.append({slot.widget, card});
    }
    place();
}

void ZandHomeView::place() {
    const QList<HomeSlot> slots = HomeArrangement::slots(layout_, QSizeF(size()));
    for (const auto& [widget, card] : cards_) {
        if (!card)
            continue;
        // Matched by widget, not by index, because skipped widgets make cards_ shorter than the
        // slots.
        for (const HomeSlot& slot : slots) {
            if (slot.widget != widget)
                continue;
            card->setGeometry(slot.card.toAlignedRect());
            // Turns the content area into margins inside the card: with a card at x 10, 200 wide,
            // and content from 22 to 198, inner runs from 12 to 188, giving 12 on the left and 200
            // - 188 = 12 on the right.
            const QRectF inner = slot.content.translated(-slot.card.topLeft());
            card->layout()->setContentsMargins(static_cast<int>(inner.left()), static_cast<int>(inner.top()),
                                               static_cast<int>(slot.card.width() - inner.right()),
                                               static_cast<int>(slot.card.height() - inner.bottom()));
        }
    }
}

void ZandHomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

} // namespace kyrozand
