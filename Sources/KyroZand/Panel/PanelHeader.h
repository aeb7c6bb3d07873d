#pragma once

// The open panel's header: a button per shown tab, then, at the right edge, pin,
// settings and collapse. The tab list follows the visible-tab setting; the highlight
// follows the panel's tab; the pin follows the panel's pinned state, whoever changes it.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "Panel/NotchTab.h"

class QMenu;

namespace kyrozand {

class PanelButton;
class PanelHost;
class SettingsStore;

// A row (or column) of tab buttons: a tab list for assistive technologies, named `name`,
// whose buttons are its tabs. Its layout is a box layout without margins.
class PanelTabList final : public QWidget {
    Q_OBJECT
public:
    PanelTabList(const QString& name, Qt::Orientation orientation, int spacing, QWidget* parent = nullptr);
};

class PanelHeader final : public QWidget {
    Q_OBJECT
public:
    PanelHeader(PanelHost& host, SettingsStore& settings, QWidget* parent = nullptr);

    // Opens a window by identifier ("workbench" for the settings window).
    std::function<void(const QString& identifier)> openWindow;
    // The menu the gear shows in place of opening the settings window, when there is
    // one: the tray item's menu on a desktop that shows no system tray.
    std::function<QMenu*()> gearMenu;

    [[nodiscard]] QList<PanelButton*> tabButtons() const;
    [[nodiscard]] PanelButton* pinButton() const { return pin_; }
    [[nodiscard]] PanelButton* settingsButton() const { return settings_; }
    [[nodiscard]] PanelButton* collapseButton() const { return collapse_; }

private:
    void rebuildTabs();
    void updateHighlight();
    void updatePin();

    PanelHost& host_;
    SettingsStore& settingsStore_;
    PanelTabList* tabList_ = nullptr;
    QList<QPointer<PanelButton>> tabs_;
    QList<NotchTab> shownTabs_;
    PanelButton* pin_ = nullptr;
    PanelButton* settings_ = nullptr;
    PanelButton* collapse_ = nullptr;
    bool gearByPointer_ = false;
};

} // namespace kyrozand
