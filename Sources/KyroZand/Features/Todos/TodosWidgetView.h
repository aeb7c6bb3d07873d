#pragma once

// The to-dos tool of the open panel: a header with the title and a count summary, the
// add field, and the list of active to-dos with the collapsible archive below. The
// widget keeps no list of its own: it shows the shared store and redraws on every
// change, including the archive sweep's. Clearing the archive is the settings pane's.

#include <QWidget>

namespace kyrozand {

class TodoAddField;
class TodosListView;
class TodosStore;
class UserDefaults;

class TodosWidgetView final : public QWidget {
    Q_OBJECT
public:
    TodosWidgetView(TodosStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    // The header's summary ("" for an empty list).
    [[nodiscard]] QString summary() const;
    [[nodiscard]] TodoAddField* addField() const { return addField_; }
    [[nodiscard]] TodosListView* list() const { return list_; }

private:
    class Header;

    TodosStore& store_;
    Header* header_ = nullptr;
    TodoAddField* addField_ = nullptr;
    TodosListView* list_ = nullptr;
};

} // namespace kyrozand
