#pragma once

// The one standard renderer of a plugin's collection: an inbox, tasks, files (rows or
// tiles) or a month calendar with its agenda, each with the same search, filters and
// sorting. The view never changes the collection; the only thing that leaves it is the
// id of an action the user chose, handed to `invoke` once per tap, on the main thread.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "zand/PluginCollection.h"
#include "zand/PluginCollectionRules.h"
#include "zand/PluginSnapshot.h"

class QButtonGroup;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace zand {

class CollectionCalendarSurface;
class CollectionConfirmationCard;
class CollectionEmptyState;
class CollectionItemList;
class ElidedLabel;

class PluginCollectionView final : public QWidget {
    Q_OBJECT
public:
    using Invoke = std::function<void(const std::string& actionID)>;

    // In the user's locale, calendar and time zone.
    PluginCollectionView(PluginCollection collection, Invoke invoke, QWidget* parent = nullptr);
    PluginCollectionView(PluginCollection collection, Invoke invoke, CollectionLocale locale,
                         QWidget* parent = nullptr);
    ~PluginCollectionView() override;

    // A newer value of the same collection: search, selection, view mode and sort stay;
    // the filter returns to "All" when the layout changes; a confirmation whose action
    // is gone closes.
    void setCollection(PluginCollection collection);

    [[nodiscard]] const PluginCollection& collection() const { return collection_; }
    [[nodiscard]] const CollectionViewState& state() const { return state_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Secondary text is drawn in the placeholder role, kept at a fixed tone of the text
    // colour the view inherits.
    void retone();
    void buildToolbar();
    void refresh();
    void refreshDetail(const PluginCollectionItem* item);
    void tap(const PluginAction& action);
    void setReviewing(std::optional<PluginAction> action);
    void setFilter(const std::string& filter);

    std::unique_ptr<CollectionLocale> locale_;
    PluginCollection collection_;
    Invoke invoke_;
    CollectionViewState state_;

    QWidget* listPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    std::vector<QWidget*> toolbarParts_;
    QButtonGroup* picker_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    QWidget* headings_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    CollectionEmptyState* empty_ = nullptr;
    CollectionItemList* items_ = nullptr;
    QWidget* detail_ = nullptr;
    ElidedLabel* count_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    CollectionCalendarSurface* calendar_ = nullptr;
    CollectionConfirmationCard* card_ = nullptr;
    bool retoning_ = false;
};

// The stage's entry: the renderer of a panel's collection (nothing when the panel has
// none), its taps handed to `invoke`. A newer panel value goes to `setCollection`.
[[nodiscard]] PluginCollectionView*
makeCollectionView(const PluginPanel& panel, PluginCollectionView::Invoke invoke, QWidget* parent = nullptr);

} // namespace zand
