/*
 * Offers a check box per tab, a default tab and a layout for the home tab, all backed by the
 * settings store. A user's change is written at once, and a change of one of the three stored keys
 * runs refresh, which sets every control again with its signals blocked. The controls are filled
 * before their handlers are connected, so building the pane writes nothing.
 */
#include "Settings/LayoutSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "Panel/NotchTab.h"
#include "Settings/VisibleTabs.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

// The title is what the user reads, the value is what gets stored. Changing a value leaves
// settings saved under the old one without a matching choice.
struct HomeLayoutChoice {
    const char* title;
    const char* value;
};
constexpr HomeLayoutChoice homeLayouts[] = {
    {"Media + Calendar", "mediaCalendar"},
    {"Media only", "mediaOnly"},
    {"Calendar only", "calendarOnly"},
};

// Shows the stored value's choice; a value that is none of them selects nothing, and
// stays stored until the user picks one.
void showChoice(QComboBox* box, const QString& value) {
    // findData gives the row of the value, 1 for "mediaOnly" in the layout box, or -1 if there is
    // none, which clears the selection.
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

LayoutSettingsView::LayoutSettingsView(SettingsStore& settings, QWidget* parent)
    : SettingsForm(parent), settings_(settings) {
    setObjectName(QStringLiteral("layoutPane"));

    const Section tabs = addSection(QStringLiteral("Tabs"));
    for (const NotchTab tab : allNotchTabs()) {
        const QString raw = rawValue(tab);
        // The caption doubles as the key: refresh looks the tab up by the box's text, so a
        // translated caption would no longer match the stored list.
        auto* toggle = new QCheckBox(raw, tabs.box);
        toggle->setObjectName(QStringLiteral("tab.") + raw);
        // The home tab is always offered.
        toggle->setEnabled(tab != NotchTab::home);
        // The stored list is read again at each click, so the edit starts from its present content
        // and not from what it was when the pane was built.
        connect(toggle, &QCheckBox::toggled, this, [this, raw](bool on) {
            settings_.setVisibleTabsCSV(VisibleTabs::withTab(settings_.visibleTabsCSV(), raw, on));
        });
        tabs.form->addRow(toggle);
        tabToggles_.append(toggle);
    }
    defaultTab_ = new QComboBox(tabs.box);
    defaultTab_->setObjectName(QStringLiteral("defaultTab"));
    for (const NotchTab tab : allNotchTabs())
        defaultTab_->addItem(rawValue(tab), rawValue(tab));
    // Connected after the items are in, because the first item added to an empty box becomes
    // current and would be stored as the default tab. An index of -1 means no selection and is not
    // stored.
    connect(defaultTab_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            settings_.setDefaultTabRaw(defaultTab_->itemData(index).toString());
    });
    tabs.form->addRow(plainLabel(QStringLiteral("Default tab"), tabs.box), defaultTab_);

    const Section home = addSection(QStringLiteral("Home tab"));
    homeLayout_ = new QComboBox(home.box);
    homeLayout_->setObjectName(QStringLiteral("homeLayout"));
    for (const HomeLayoutChoice& choice : homeLayouts)
        homeLayout_->addItem(QString::fromUtf8(choice.title), QString::fromUtf8(choice.value));
    // The same order as above keeps the first layout from being stored while the box is filled.
    connect(homeLayout_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            settings_.setHomeLayout(homeLayout_->itemData(index).toString());
    });
    home.form->addRow(plainLabel(QStringLiteral("Layout"), home.box), homeLayout_);

    refresh();
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kVisibleTabsCSV || key == SettingsStore::kDefaultTabRaw ||
            key == SettingsStore::kHomeLayout)
            refresh();
    });
}

void LayoutSettingsView::refresh() {
    const QString visible = settings_.visibleTabsCSV();
    for (QCheckBox* toggle : std::as_const(tabToggles_)) {
        // Without this, ticking a box to match the list would write the list again from inside the
        // refresh.
        const QSignalBlocker block(toggle);
        toggle->setChecked(VisibleTabs::contains(visible, toggle->text()));
    }
    showChoice(defaultTab_, settings_.defaultTabRaw());
    showChoice(homeLayout_, settings_.homeLayout());
}

} // namespace kyrozand
