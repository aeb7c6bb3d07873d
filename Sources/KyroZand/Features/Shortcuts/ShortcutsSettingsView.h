#pragma once

// The settings window's Shortcuts pane: whether the tool could list the shortcuts, a
// refresh, the hidden count with "Show All", and one row per shortcut with its star and
// a switch that shows or hides it in the widget, under a filter. It keeps nothing but
// the filter text; everything else lives in the shortcuts manager and the defaults.

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace kyrozand {

class ShortcutsManager;
class ShortcutsSettingsRowModel;

class ShortcutsSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(ShortcutsManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] QLabel* statusLabel() const { return status_; }
    [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
    [[nodiscard]] QProgressBar* progress() const { return progress_; }
    [[nodiscard]] QWidget* hiddenRow() const { return hiddenRow_; }
    [[nodiscard]] QLabel* hiddenLabel() const { return hiddenCount_; }
    [[nodiscard]] QPushButton* showAllButton() const { return showAll_; }
    [[nodiscard]] QWidget* listSection() const;
    [[nodiscard]] QWidget* errorSection() const { return errorPage_; }
    [[nodiscard]] QLabel* errorLabel() const { return error_; }
    [[nodiscard]] QWidget* emptySection() const { return emptyPage_; }
    [[nodiscard]] QWidget* rowsSection() const { return listPage_; }
    [[nodiscard]] QLineEdit* filterField() const { return filter_; }
    [[nodiscard]] QListView* rows() const { return rows_; }
    [[nodiscard]] ShortcutsSettingsRowModel* rowModel() const { return model_; }
    [[nodiscard]] QLabel* noMatchLabel() const { return noMatch_; }
    // Which executable files in the folder got no button, and why.
    [[nodiscard]] QLabel* listNoteLabel() const { return listNote_; }

    // A click on a row at `position` (the list's viewport coordinates): the star
    // toggles the favourite, the switch shows or hides.
    void clickRow(const QPoint& position);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshContent();

    ShortcutsManager& manager_;
    QLabel* status_;
    QPushButton* refresh_;
    QProgressBar* progress_;
    QWidget* hiddenRow_;
    QLabel* hiddenCount_;
    QPushButton* showAll_;
    QStackedWidget* list_;
    QWidget* errorPage_;
    QLabel* error_;
    QWidget* emptyPage_;
    QWidget* listPage_;
    QLineEdit* filter_;
    QListView* rows_ = nullptr;
    ShortcutsSettingsRowModel* model_;
    QLabel* noMatch_;
    QLabel* listNote_;
};

} // namespace kyrozand
