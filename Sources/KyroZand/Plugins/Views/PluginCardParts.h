#pragma once

// The parts of a plugin card that follow a newer dashboard in place: the header row, the
// summary column, a section tile and the section grid, the actions row and the stopped
// state. A part keeps its controls while the dashboard keeps their structure, and shows
// the newer texts in them, so the keyboard, a scroll position and a screen reader's
// place survive a plugin that publishes many dashboards a second. Only a piece whose
// structure changed (a field more, a badge gone, an action added) comes or goes; what
// goes is handed back in `leaving`, out of its layout but still on screen, so that the
// card can hand the keyboard on before it hides it.

#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QSizeF>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Support/ElidedLabel.h"
#include "zand/PluginIcon.h"
#include "zand/PluginSnapshot.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zand {
class PluginIconView;
}

namespace kyrozand::PluginCardParts {

[[nodiscard]] QString text(const std::string& value);
// The colour of the stage's secondary texts.
[[nodiscard]] QColor secondary();

// The stage's type: size, weight and colour of one text.
QLabel* label(const QString& value, double size, QFont::Weight weight, const QColor& color, QWidget* parent,
              bool wrap = true);
// Outside text within `lines` lines (0: as many as it needs), long words broken
// anywhere, the last line ending in "…" when the text goes on; the whole text is the
// tooltip and the accessible name.
ElidedLabel* fitted(const QString& value, double size, QFont::Weight weight, const QColor& color,
                    QWidget* parent, int lines);

// A picture a plugin sent (its icon, a section's picture), decoded only when its bytes
// change; hidden while it has none that decodes.
class Picture final : public QWidget {
public:
    Picture(QSize box, QWidget* parent);
    void setBytes(const std::optional<zand::Bytes>& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize box_;
    std::optional<zand::Bytes> bytes_;
    QImage image_;
};

// A surface drawn with a rounded fill, the way the stage's tiles and grids sit.
class Surface : public QWidget {
public:
    Surface(QColor fill, double radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
};

class SymbolButton final : public QToolButton {
public:
    SymbolButton(QString symbol, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// One button of the actions row; it stands for the action it was last given.
class ActionButton final : public QPushButton {
public:
    ActionButton(const zand::PluginAction& action, QWidget* parent);

    void setAction(const zand::PluginAction& action);
    [[nodiscard]] const zand::PluginAction& action() const { return action_; }
    // The width the label needs, with its symbol and margins.
    [[nodiscard]] double naturalWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] double symbolRoom() const;

    zand::PluginAction action_;
    QString symbol_;
    QString label_;
};

QScrollArea* scrollArea(QWidget* content, QWidget* parent, Qt::ScrollBarPolicy vertical,
                        Qt::ScrollBarPolicy horizontal);

// Cells in as many columns of at least `minimumColumn` pixels as the width holds, each
// cell as tall as its text needs at the column's width. A grid layout gives a column
// only what its narrowest wrapped text asks for and keeps the row at its one-line
// height, so labels wrapped and their second lines were cut off.
class AdaptiveGrid final : public QWidget {
public:
    AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent);

    void add(QWidget* cell);
    // The last cell leaves the grid (into `leaving`).
    void removeLast(QList<QWidget*>& leaving);
    [[nodiscard]] const std::vector<QWidget*>& cells() const { return cells_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return place(width, false); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] int columnsFor(int width) const;
    // Lays the cells out for `width` (when `apply`); the height they take.
    int place(int width, bool apply) const;

    int minimumColumn_;
    int spacing_;
    std::vector<QWidget*> cells_;
};

// A section: its picture when it has one that decodes, its title and its detail.
class SectionTile final : public Surface {
public:
    SectionTile(const zand::PluginSection& section, QWidget* parent);
    void setSection(const zand::PluginSection& section);

private:
    Picture* picture_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* detail_ = nullptr;
};

// The header row: icon, title, badge and the gear button.
class HeaderRow final : public QWidget {
public:
    struct Content {
        std::optional<zand::PluginIcon> manifestIcon; // wins over the dashboard's picture
        std::optional<zand::Bytes> picture;
        QString title;
        std::optional<QString> badge;
        bool settingsEnabled = false;
    };

    HeaderRow(std::function<void()> openSettings, QWidget* parent);
    void fill(const Content& content, QList<QWidget*>& leaving);

private:
    zand::PluginIconView* icon_ = nullptr;
    Picture* picture_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    SymbolButton* gear_ = nullptr;
};

// The summary column beside the stage or alone: status, progress, fields, metrics and,
// for a dashboard without panels, its sections.
class SummaryColumn final : public QScrollArea {
public:
    explicit SummaryColumn(QWidget* parent);
    void fill(const zand::PluginSnapshot& snapshot, QList<QWidget*>& leaving);

private:
    QVBoxLayout* rows_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    AdaptiveGrid* fields_ = nullptr;
    AdaptiveGrid* metrics_ = nullptr;
    std::vector<SectionTile*> sections_;
};

// A panel's sections in a grid of tiles on a dark scrolling ground, and its caption.
class SectionGrid final : public QWidget {
public:
    explicit SectionGrid(QWidget* parent);
    void fill(const std::vector<zand::PluginSection>& sections, int columns, int height,
              const QString& caption, QList<QWidget*>& leaving);

private:
    Surface* back_ = nullptr;
    QGridLayout* cells_ = nullptr;
    std::vector<SectionTile*> tiles_;
    int columns_ = 0;
    ElidedLabel* caption_ = nullptr;
};

// The actions row: one button per action, in the dashboard's order; a button stays with
// its action's id.
class ActionsRow final : public QScrollArea {
public:
    using Press = std::function<void(ActionButton& button)>;
    ActionsRow(Press press, QWidget* parent);
    void fill(const std::vector<zand::PluginAction>& actions, const std::optional<QSizeF>& stageSize,
              QList<QWidget*>& leaving);
    [[nodiscard]] std::vector<ActionButton*> buttons() const { return buttons_; }

private:
    Press press_;
    QWidget* content_ = nullptr;
    std::vector<ActionButton*> buttons_;
};

// The question of an action that asks before it is sent, in the actions row's place
// under the stage: the plugin's sentence, then "Cancel" and a button with the action's
// label. Only the second sends the action.
class ActionQuestion final : public QWidget {
public:
    ActionQuestion(std::function<void()> cancel, std::function<void()> send, QWidget* parent);
    void setAction(const zand::PluginAction& action);
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QPushButton* sendButton() const { return send_; }

private:
    QLabel* sentence_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
};

// Why the plugin shows no dashboard, with "Restart" when it offers one.
class StoppedState final : public QWidget {
public:
    StoppedState(std::function<void()> restart, QWidget* parent);
    void fill(const std::optional<QString>& status, const std::optional<QString>& details,
              QList<QWidget*>& leaving);

private:
    std::function<void()> restart_;
    QVBoxLayout* rows_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QLabel* details_ = nullptr;
    QPushButton* restartButton_ = nullptr;
};

// Takes `widget` out of `layout` into `leaving` (nothing when it is absent).
template <typename Widget> void takeOut(Widget*& widget, QLayout* layout, QList<QWidget*>& leaving) {
    if (widget == nullptr)
        return;
    if (layout != nullptr)
        layout->removeWidget(widget);
    leaving.append(widget);
    widget = nullptr;
}

} // namespace kyrozand::PluginCardParts
