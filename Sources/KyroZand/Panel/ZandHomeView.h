#pragma once

// The overview: the player card, the calendar and the shortcuts arranged by the
// home-layout setting. The workspace shows it for its built-in overview item. Only
// the widgets that exist are placed; the others leave their place empty.

#include <QList>
#include <QPointer>
#include <QWidget>

#include "Panel/HomeArrangement.h"

namespace kyrozand {

class PanelCard;
class PanelWidgetProviders;
class SettingsStore;

class ZandHomeView final : public QWidget {
    Q_OBJECT
public:
    ZandHomeView(SettingsStore& settings, PanelWidgetProviders& providers, QWidget* parent = nullptr);

    [[nodiscard]] HomeLayout layoutShown() const { return layout_; }
    // The placed cards, in arrangement order, with the widget each holds.
    [[nodiscard]] QList<QPair<HomeWidget, PanelCard*>> cards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();

    SettingsStore& settings_;
    PanelWidgetProviders& providers_;
    HomeLayout layout_ = HomeLayout::mediaCalendar;
    QList<QPair<HomeWidget, QPointer<PanelCard>>> cards_;
    bool built_ = false;
};

} // namespace kyrozand
