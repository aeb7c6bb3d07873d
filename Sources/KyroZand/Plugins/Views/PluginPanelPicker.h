#pragma once

// The row of a plugin's dashboard panels above its stage: a tab bar whose tabs tell a
// screen reader the truth about the keyboard. Qt describes the current tab of every tab
// bar as focused, whether or not the bar has the keyboard, so a reader saw the panel's
// tab focused while the user typed into a form below it, and announced the tab again at
// every change. Here a tab is focused only while the bar has the keyboard and the tab is
// the current one; it is selected while it is the current one.

#include <QTabBar>

namespace kyrozand {

class PluginPanelPicker final : public QTabBar {
    Q_OBJECT
public:
    explicit PluginPanelPicker(QWidget* parent = nullptr);
};

} // namespace kyrozand
