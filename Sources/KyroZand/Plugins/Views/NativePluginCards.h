#pragma once

// The plugin stage: one card per native plugin shown on a display's workspace, each
// drawing the dashboard the plugin publishes (header, stage and summary, actions) or,
// without a dashboard, why the plugin is stopped. Input goes back only through the
// plugin host; the user's panel and diagram choices live as long as the stage.

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Plugins/Views/PluginStageRules.h"

class QVBoxLayout;

namespace kyrozand {

class NativePluginStore;
class NativePluginCard;

class NativePluginCards final : public QWidget {
    Q_OBJECT
public:
    // The choices the user made on this stage.
    struct Choices {
        std::map<std::string, std::string> panels;                    // plugin → panel
        std::map<PluginStageRules::DiagramKey, std::string> diagrams; // (plugin, panel) → diagram
    };

    NativePluginCards(QString displayID, std::optional<std::string> pluginID, std::optional<QSizeF> stageSize,
                      NativePluginStore& store, QWidget* parent = nullptr);

    [[nodiscard]] std::vector<NativePluginCard*> cards() const;

protected:
    // The stage is embedded before the workspace has its final size: the size it is
    // given once laid out is the stage size the cards follow.
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void followSize();

    QString displayID_;
    std::optional<std::string> pluginID_;
    std::optional<QSizeF> stageSize_;
    QPointer<NativePluginStore> store_;
    Choices choices_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<std::string> shown_;
    bool followQueued_ = false;
};

class NativePluginCard final : public QWidget {
    Q_OBJECT
public:
    NativePluginCard(QString displayID, std::string pluginID, std::optional<QSizeF> stageSize,
                     NativePluginStore& store, NativePluginCards::Choices& choices,
                     QWidget* parent = nullptr);
    ~NativePluginCard() override;

    [[nodiscard]] const std::string& pluginID() const { return pluginID_; }
    // What the plugin was last told about this display.
    [[nodiscard]] std::optional<bool> presented() const { return presented_; }
    // Redraws when what it shows changed.
    void refresh();
    void setStageSize(std::optional<QSizeF> size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void choosePanel(const std::string& panelID);
    void chooseDiagram(const PluginStageRules::DiagramKey& key, const std::string& diagramID);
    void present(bool visible);
    QWidget* header();
    QWidget* stageRow(const zand::PluginSnapshot& snapshot);
    QWidget* stageColumn(const zand::PluginSnapshot& snapshot, const zand::PluginPanel* panel);
    QWidget* panelContent(const zand::PluginSnapshot& snapshot, const zand::PluginPanel& panel);
    QWidget* sideColumn(const zand::PluginSnapshot& snapshot);
    QWidget* actionsRow(const zand::PluginSnapshot& snapshot);
    QWidget* stopped();
    void placeOverlay();

    QString displayID_;
    std::string pluginID_;
    std::optional<QSizeF> stageSize_;
    QPointer<NativePluginStore> store_;
    NativePluginCards::Choices& choices_;
    QWidget* body_ = nullptr;
    QWidget* overlay_ = nullptr;
    bool onScreen_ = false;
    std::optional<bool> presented_;

    // What the current body was built from.
    struct Shown {
        std::optional<zand::PluginSnapshot> snapshot;
        std::optional<QString> status;
        std::optional<QString> statusDetails;
        std::optional<std::string> panel;
        std::optional<zand::Uuid> review;
        std::string name;
        std::optional<zand::PluginIcon> icon;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;

    // The panel's own view (forms, control cards, diagram, custom view) and what it is
    // for; it survives rebuilds while this stays the same.
    struct Kept {
        std::string panel;
        PluginStageRules::PanelKind kind = PluginStageRules::PanelKind::sections;
        std::string identity;
        QPointer<QWidget> view;
    };
    Kept kept_;
};

} // namespace kyrozand
