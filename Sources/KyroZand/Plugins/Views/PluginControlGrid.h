#pragma once

// The control cards of a plugin panel as a searchable grid of tiles, with a group
// picker when the cards fall into two groups or more. The grid never decides what an
// action does: a triggered action's id goes to `invoke`, once per press.

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zand/PluginCollectionRules.h"
#include "zand/PluginSnapshot.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace kyrozand {

class PluginInlineCard;

class PluginControlGrid final : public QWidget {
    Q_OBJECT
public:
    using Invoke = std::function<void(const std::string& actionID)>;
    static constexpr int minimumColumnWidth = 195;

    PluginControlGrid(std::vector<zand::PluginControlCard> cards, Invoke invoke, QWidget* parent = nullptr);
    PluginControlGrid(std::vector<zand::PluginControlCard> cards, Invoke invoke,
                      zand::CollectionLocale locale, QWidget* parent = nullptr);
    ~PluginControlGrid() override;

    // Newer cards: search and group stay (a group no longer offered returns to "All"),
    // tiles of cards still present keep an open confirmation whose action is unchanged.
    void setCards(std::vector<zand::PluginControlCard> cards);

    [[nodiscard]] const std::string& group() const { return group_; }
    [[nodiscard]] int columns() const { return columns_; }
    // The tiles on screen, in order.
    [[nodiscard]] std::vector<PluginInlineCard*> tiles() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reflow();
    void refreshPicker();
    void refresh();
    void place();
    [[nodiscard]] int columnsFor(int width) const;

    std::vector<zand::PluginControlCard> cards_;
    Invoke invoke_;
    std::unique_ptr<zand::CollectionLocale> locale_;
    std::string query_;
    std::string group_ = "All";
    std::vector<std::string> groups_;
    std::vector<std::pair<std::string, PluginInlineCard*>> shown_;
    int columns_ = 1;

    QLineEdit* search_ = nullptr;
    QComboBox* picker_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* content_ = nullptr;
    QGridLayout* grid_ = nullptr;
    bool updatingPicker_ = false;
};

// The stage's entry: the grid of a panel's control cards (nothing when the panel has
// none), its actions handed to `invoke`. A newer panel value goes to `setCards`.
[[nodiscard]] PluginControlGrid* makeControlGrid(const zand::PluginPanel& panel,
                                                 PluginControlGrid::Invoke invoke, QWidget* parent = nullptr);

} // namespace kyrozand
