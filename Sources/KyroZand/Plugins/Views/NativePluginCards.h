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
#include "Support/ElidedLabel.h"

class QHBoxLayout;
class QLabel;
class QTabBar;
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
    // Stops listening to the store before the cards go: nothing the store says while
    // they are taken apart may rebuild a stage that is going.
    ~NativePluginCards() override;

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

namespace PluginCardParts {
class ActionButton;
class ActionQuestion;
class ActionsRow;
class HeaderRow;
class SectionGrid;
class StoppedState;
class SummaryColumn;
} // namespace PluginCardParts

class PluginActionReviewView;
class PluginMediaArea;

// One plugin's card. A newer dashboard is shown in the controls already on screen
// wherever its structure (panels, sections, fields, actions, controls) is unchanged;
// only the parts whose structure changed are built anew, and the keyboard goes from a
// control that leaves to its counterpart. So a plugin that publishes many dashboards a
// second leaves the keyboard, the scroll positions and a screen reader's place alone.
class NativePluginCard final : public QWidget {
    Q_OBJECT
public:
    NativePluginCard(QString displayID, std::string pluginID, std::optional<QSizeF> stageSize,
                     NativePluginStore& store, NativePluginCards::Choices& choices,
                     QWidget* parent = nullptr);

    [[nodiscard]] const std::string& pluginID() const { return pluginID_; }
    // What the plugin was last told about this display.
    [[nodiscard]] std::optional<bool> presented() const { return presented_; }
    // Shows what changed.
    void refresh();
    void setStageSize(std::optional<QSizeF> size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The panel's content in the stage column: its own view (forms, control cards, a
    // collection, a diagram, a custom view) or the media area or the section grid, and
    // what goes with it. It stays while the panel, its kind and its view folder do.
    struct PanelPart {
        QWidget* box = nullptr;
        std::string panel;
        PluginStageRules::PanelKind kind = PluginStageRules::PanelKind::sections;
        std::string identity;
        QPointer<QWidget> view;
        std::optional<zand::PluginCustomView> customView; // the definition the view was given
        ElidedLabel* status = nullptr;                    // below control cards
        QHBoxLayout* diagramHeader = nullptr;
        QWidget* diagramTitle = nullptr; // a title, or the picker of two or more
        QLabel* diagramProgress = nullptr;
        PluginMediaArea* media = nullptr;
        ElidedLabel* mediaCaption = nullptr;
        PluginCardParts::SectionGrid* sections = nullptr;
    };
    // The stage column: the panel picker and the panel, or the media area.
    struct StagePart {
        QWidget* column = nullptr;
        bool panels = false;
        QTabBar* picker = nullptr;
        std::vector<std::string> panelIDs;
        PanelPart panel;
        PluginMediaArea* media = nullptr;
        ElidedLabel* mediaCaption = nullptr;
    };

    void choosePanel(const std::string& panelID);
    void chooseDiagram(const PluginStageRules::DiagramKey& key, const std::string& diagramID);
    void present(bool visible);
    void fillBody(QList<QWidget*>& leaving);
    void fillStageRow(const zand::PluginSnapshot& snapshot, QList<QWidget*>& leaving);
    void fillStageColumn(const zand::PluginSnapshot& snapshot, const zand::PluginPanel* panel,
                         QList<QWidget*>& leaving);
    void fillPanel(const zand::PluginSnapshot& snapshot, const zand::PluginPanel& panel,
                   QList<QWidget*>& leaving);
    void fillOverlay(QList<QWidget*>& leaving);
    // A video area with its caption under it, made once in `rows` and updated in place.
    void fillMedia(const zand::PluginSnapshot& snapshot, int height, QVBoxLayout* rows,
                   PluginMediaArea*& media, ElidedLabel*& caption);
    void pressAction(PluginCardParts::ActionButton& button);
    // The question of the action that asks first, in the actions row's place while the
    // dashboard offers that action unchanged; withdrawn when it no longer does.
    void fillQuestion(QList<QWidget*>& leaving);
    void answer(bool send);
    // The keyboard goes to the actions row's button for `id`, else its first that takes it.
    void focusAction(const std::string& id);
    void placeOverlay();

    QString displayID_;
    std::string pluginID_;
    std::optional<QSizeF> stageSize_;
    QPointer<NativePluginStore> store_;
    NativePluginCards::Choices& choices_;
    bool onScreen_ = false;
    std::optional<bool> presented_;

    // The body, top to bottom: the header row; the stage row or the stopped state; the
    // actions row when the dashboard has actions.
    QWidget* body_ = nullptr;
    PluginCardParts::HeaderRow* header_ = nullptr;
    QWidget* stageRow_ = nullptr;
    StagePart stage_;
    PluginCardParts::SummaryColumn* side_ = nullptr;
    PluginCardParts::StoppedState* stopped_ = nullptr;
    PluginCardParts::ActionsRow* actions_ = nullptr;
    // The action whose question shows, in the actions row's place.
    std::optional<zand::PluginAction> asking_;
    PluginCardParts::ActionQuestion* question_ = nullptr;
    // The review laid over the card, for the run it was built for.
    PluginActionReviewView* overlay_ = nullptr;

    // What the card shows was made from this.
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
};

} // namespace kyrozand
