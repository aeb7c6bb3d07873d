#pragma once

// The content of the settings window "workbench": the sidebar of panes and the detail
// area showing the selected one, made afresh on every switch so no pane's transient
// state survives it. It answers the workspace's request for the Modules pane both
// while it is open (the notification) and when it comes on screen (the stored flag).

#include <QPointer>
#include <QWidget>

#include "Settings/SettingsPanes.h"

class QVBoxLayout;

namespace kyrozand {

class SettingsSidebar;
class SettingsStore;
class ShelfController;

class SettingsRootView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 640;
    static constexpr int contentHeight = 520;
    static constexpr int detailMinimumWidth = 400;
    // Lower than the content's usual height, so the window fits short screens; the
    // sidebar and the panes scroll there.
    static constexpr int minimumHeight = 300;

    SettingsRootView(ShelfController& controller, SettingsStore& settings,
                     const SettingsPanes& panes = SettingsPanes::shared(), QWidget* parent = nullptr);

    [[nodiscard]] SettingsPane pane() const { return pane_; }
    // Shows the pane when it has a builder; the pane shown now is left as it is.
    void setPane(SettingsPane pane);

    [[nodiscard]] QWidget* paneView() const { return paneView_.data(); }
    [[nodiscard]] SettingsSidebar* sidebar() const { return sidebar_; }
    // The window's column: room above the panes for window-wide notices.
    [[nodiscard]] QVBoxLayout* column() const { return column_; }

    // Opens at the content's usual size and grows with the window.
    [[nodiscard]] QSize sizeHint() const override { return {contentWidth, contentHeight}; }

protected:
    void showEvent(QShowEvent* event) override;

    // Shows the section of the current pane whose box carries `title`: scrolled to its
    // top, with the keyboard on its first control. Returns whether it was found.
    bool revealSection(const QString& title);

private:
    void showModules();
    void takeRequest();
    void buildPane();

    ShelfController& controller_;
    SettingsStore& settings_;
    const SettingsPanes& panes_;
    SettingsPane pane_ = SettingsPane::general;
    QVBoxLayout* column_;
    SettingsSidebar* sidebar_;
    QWidget* detail_;
    QVBoxLayout* detailLayout_;
    QPointer<QWidget> paneView_;
};

} // namespace kyrozand
