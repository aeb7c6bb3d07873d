#pragma once

// The calendar layout of a collection: the month grid of the plugin's days on the left,
// the agenda of the selected day on the right. It keeps no state: what is selected and
// what the agenda lists are the plugin's, and a day tap only runs the day's action.

#include <QWidget>

#include <functional>
#include <vector>

#include "PaintedCellsAccessible.h"
#include "zand/PluginCollectionRules.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zand {

class CollectionEmptyState;

class CollectionCalendarSurface final : public QWidget, public AccessibleCells {
    Q_OBJECT
public:
    CollectionCalendarSurface(const CollectionLocale& locale, std::function<void(const PluginAction&)> tapped,
                              QWidget* parent = nullptr);

    // Redraws from the collection; `state` decides only the empty agenda's message.
    void setCollection(const PluginCollection& collection, const CollectionViewState& state);

    // Where the day at `index` of the collection's days lies, in this widget.
    [[nodiscard]] QRect dayRect(std::size_t index) const;
    [[nodiscard]] double cellHeight() const;
    [[nodiscard]] QString monthTitle() const;
    [[nodiscard]] QString agendaTitle() const;
    [[nodiscard]] const std::vector<std::string>& weekdays() const { return weekdays_; }

    // The surface draws its month itself, so it says how much room the month needs:
    // without that a layout gives it no height at all and nothing shows.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Each day cell: its complete date, selected when it is the plugin's selected day;
    // a press runs the day's action as a tap does.
    [[nodiscard]] int accessibleCellCount() const override;
    [[nodiscard]] QRect accessibleCellRect(int index) const override {
        return dayRect(static_cast<std::size_t>(index));
    }
    [[nodiscard]] QString accessibleCellName(int index) const override;
    [[nodiscard]] bool accessibleCellSelected(int index) const override;
    [[nodiscard]] bool accessibleCellEnabled(int index) const override;
    [[nodiscard]] QAccessible::Role accessibleCellRole() const override { return QAccessible::Button; }
    void accessibleCellPress(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] int monthWidth() const;
    [[nodiscard]] int headerHeight() const;
    [[nodiscard]] int gridTop() const;
    // The height of the month column when its day cells are `cell` high.
    [[nodiscard]] int monthHeight(double cell) const;
    void placeChildren();
    void rebuildAgenda(const CollectionViewState& state);

    const CollectionLocale& locale_;
    std::function<void(const PluginAction&)> tapped_;
    PluginCollection collection_;
    std::vector<std::string> weekdays_;
    std::vector<QWidget*> headerButtons_;
    QWidget* agenda_;
    QLabel* agendaTitle_;
    QScrollArea* agendaScroll_;
    QWidget* agendaEntries_;
    QVBoxLayout* agendaList_;
    CollectionEmptyState* agendaEmpty_;
    QLabel* subtitle_;
};

} // namespace zand
