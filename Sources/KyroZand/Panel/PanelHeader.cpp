/*
 * Builds the panel's header row: the tab buttons at the leading edge, then pin, settings and
 * collapse at the trailing one. Clicks only send commands to the host; the buttons' looks are
 * updated from the host's signals, so they also follow changes made elsewhere. The tab buttons are
 * made again when the visible-tabs setting changes which tabs are shown.
 */
#include "Panel/PanelHeader.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>

#include <algorithm>

#include "Panel/PanelButton.h"
#include "Panel/PanelHost.h"
#include "Panel/PanelLabel.h"
#include "Support/AccessibleControls.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

constexpr int itemSpacing = 6;
constexpr double tabHighlight = 0.15;

PanelButton* makeToolButton(QWidget* parent, const QString& symbol, const QString& help) {
    auto* button = new PanelButton(parent);
    button->setSymbol(symbol);
    button->setSymbolSize(14);
    button->setPadding(QMarginsF(4, 4, 4, 4));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

// A bare container that groups the tabs under one name for assistive technologies. The box layout
// installed here is the one rebuildTabs later fills.
PanelTabList::PanelTabList(const QString& name, Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QBoxLayout(
        orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    setAccessibleName(name);
    AccessibleControls::setRole(this, QAccessible::PageTabList);
}

PanelHeader::PanelHeader(PanelHost& host, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), host_(host), settingsStore_(settings) {
    setFont(panelFont(12, QFont::Medium));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(itemSpacing);
    tabList_ = new PanelTabList(QStringLiteral("Tabs"), Qt::Horizontal, itemSpacing, this);
    row->addWidget(tabList_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    pin_ = makeToolButton(this, QStringLiteral("pin"), QStringLiteral("Keep this Zand open"));
    settings_ = makeToolButton(this, QStringLiteral("gearshape"), QStringLiteral("Settings"));
    collapse_ = makeToolButton(this, QStringLiteral("chevron.up"), QStringLiteral("Collapse Zand"));
    row->addWidget(pin_, 0, Qt::AlignVCenter);
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    row->addWidget(collapse_, 0, Qt::AlignVCenter);

    // The icon is not touched here: it changes in updatePin once the host reports the new state,
    // so it cannot show a pin that the host did not set.
    connect(pin_, &QAbstractButton::clicked, this, [this] { host_.setPinned(!host_.isPinned()); });
    // Pressed with a pointer button, or by the keyboard or a screen reader.
    connect(settings_, &QAbstractButton::pressed, this,
            [this] { gearByPointer_ = QGuiApplication::mouseButtons() != Qt::NoButton; });
    // A press comes before its click, so gearByPointer_ already describes this activation. Where
    // gearMenu is unset or returns no menu, the click opens the workbench window instead.
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (QMenu* menu = gearMenu ? gearMenu() : nullptr) {
            menu->popup(settings_->mapToGlobal(QPoint(0, settings_->height())));
            // Opened without the pointer, the menu starts on its first item, so the
            // keyboard is in it and a screen reader reads out where it is.
            if (!gearByPointer_ && menu->isVisible()) {
                // Hidden, disabled and separator entries are passed over; if nothing else is left,
                // the menu stays without an active item.
                const QList<QAction*> items = menu->actions();
                const auto first = std::find_if(items.begin(), items.end(), [](QAction* item) {
                    return item->isVisible() && item->isEnabled() && !item->isSeparator();
                });
                if (first != items.end())
                    menu->setActiveAction(*first);
            }
            return;
        }
        if (openWindow)
            openWindow(QStringLiteral("workbench"));
    });
    connect(collapse_, &QAbstractButton::clicked, this, [this] { host_.collapse(); });

    connect(&host_, &PanelHost::tabChanged, this, &PanelHeader::updateHighlight);
    connect(&host_, &PanelHost::pinnedChanged, this, &PanelHeader::updatePin);
    // The signal comes for every changed key, so the others are filtered out here.
    connect(&settingsStore_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kVisibleTabsCSV)
            rebuildTabs();
    });
    // Signals report only later changes; these two calls show the state the header starts with.
    rebuildTabs();
    updatePin();
}

// Skips entries whose button is already gone, so callers get no null pointers.
QList<PanelButton*> PanelHeader::tabButtons() const {
    QList<PanelButton*> buttons;
    for (const auto& button : tabs_)
        if (button)
            buttons.append(button);
    return buttons;
}

void PanelHeader::rebuildTabs() {
    const QList<NotchTab> shown = headerTabs(settingsStore_.visibleTabsCSV());
    // A new text may give the same tabs, for example with its entries reordered; the buttons then
    // stay, and with them the keyboard focus. The check for an empty list lets the first build
    // through.
    if (shown == shownTabs_ && !tabs_.isEmpty())
        return;
    shownTabs_ = shown;
    // Deleting a button also takes it out of the layout, so the new ones are appended to an empty
    // row.
    for (const auto& button : tabs_)
        delete button;
    tabs_.clear();
    // The cast relies on PanelTabList having installed a QBoxLayout in its constructor.
    auto* row = static_cast<QBoxLayout*>(tabList_->layout());
    for (NotchTab tab : shown) {
        auto* button = new PanelButton(tabList_);
        button->setText(rawValue(tab));
        button->setSymbol(headerSymbol(tab));
        button->setSymbolSize(13);
        button->setPadding(QMarginsF(8, 5, 8, 5));
        // Captured by value, since the handler runs long after this loop has ended.
        const QString raw = rawValue(tab);
        AccessibleControls::setRole(button, QAccessible::PageTab);
        connect(button, &QAbstractButton::clicked, this, [this, raw] { host_.setTab(raw); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        tabs_.append(button);
    }
    updateHighlight();
}

// Matches the host's tab against the button titles, which are the raw values. A tab without a
// button, such as "Modules" or an older stored text, leaves no button highlighted. An opacity of 0
// removes the capsule from the tab that was selected before.
void PanelHeader::updateHighlight() {
    const QString current = host_.tab();
    for (const auto& button : tabs_) {
        if (!button)
            continue;
        const bool selected = button->text() == current;
        button->setForegroundHighlight(selected ? tabHighlight : 0, 8);
        AccessibleControls::setSelected(button, selected);
    }
}

void PanelHeader::updatePin() {
    pin_->setSymbol(host_.isPinned() ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
}

} // namespace kyrozand
