// Every pane of the settings window and every tab of the open panel, as the program
// shows them, read from the pixels drawn: each visible text stands out at least 4.5:1
// from what is behind it, the outline of each check box at least 3:1 (WCAG 2.1), and so
// do the texts of every drop-down list when it is open. Panes and tabs come from their
// tables, so a new one is checked without a new test.
//
// They run in X sessions of their own, at scale 1 and 1.5 ("ctest -R settings.look").
// With KYROZAND_SCREENSHOT_DIR set, each pane and tab is saved there for a look.

#include <QAbstractAnimation>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Todos/TodoCountWing.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/DashboardContent.h"
#include "Panel/DashboardView.h"
#include "Panel/NotchTab.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelCard.h"
#include "Panel/PanelLabel.h"
#include "Settings/SettingsPanes.h"
#include "Settings/SettingsRootView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Shell/LaunchedProgramSession.h"
#include "Shell/ShellTestSupport.h"
#include "Support/ColorText.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString describe(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// Where a widget draws its texts, found by painting it once more onto this device,
// which records each text's box and draws nothing. So the texts that views paint
// themselves (rows, badges, placeholders, empty states) are read like those of labels.
class TextRecorder final : public QPaintDevice {
public:
    struct Item {
        QRectF area;
        QString text;
    };

    explicit TextRecorder(const QWidget* widget) : widget_(widget), engine_(this) {}

    [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine_; }
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return widget_->width();
        case PdmHeight:
            return widget_->height();
        case PdmWidthMM:
            return widget_->widthMM();
        case PdmHeightMM:
            return widget_->heightMM();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return widget_->logicalDpiX();
        case PdmDpiY:
            return widget_->logicalDpiY();
        case PdmPhysicalDpiX:
            return widget_->physicalDpiX();
        case PdmPhysicalDpiY:
            return widget_->physicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform)
                transform_ = state.transform();
        }
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            if (!item.text().trimmed().isEmpty())
                owner_->items_.push_back({transform_.mapRect(box), item.text()});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        [[nodiscard]] Type type() const override { return User; }

    private:
        TextRecorder* owner_;
        QTransform transform_;
    };

    const QWidget* widget_;
    mutable Engine engine_;
    std::vector<Item> items_;
};

// Reads contrast off one rendering of a window.
class LookReader {
public:
    LookReader(QWidget* window, QString place) : window_(window), place_(std::move(place)) {
        const QPixmap pixmap = window_->grab();
        ratio_ = pixmap.devicePixelRatio();
        image_ = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

    [[nodiscard]] const QImage& image() const { return image_; }
    [[nodiscard]] const QStringList& findings() const { return findings_; }

    // Each visible text, check box and group box title of the window.
    void readWidgets() {
        for (QWidget* widget : window_->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->visibleRegion().isEmpty())
                continue;
            readWidget(widget);
        }
    }

    // Every text each visible, enabled widget paints itself, wherever it is drawn whole.
    void readPaintedTexts() {
        for (QWidget* widget : window_->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->visibleRegion().isEmpty() || !widget->isEnabled())
                continue;
            TextRecorder recorder(widget);
            widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
            for (const TextRecorder::Item& item : recorder.items())
                text(widget, item.area.toAlignedRect() & widget->rect(), item.text);
        }
    }

    // A text of `widget` drawn in `area` (the widget's own coordinates): at least 4.5:1.
    void text(QWidget* widget, const QRect& area, const QString& what) {
        const QRect device = deviceArea(widget, area);
        if (device.width() < 2 || device.height() < 4)
            return;
        const QColor behind = dominant(device);
        const QColor drawn = strongest(device, behind);
        const double ratio = contrast(drawn, behind);
        // Nothing drawn there: the text is scrolled out of the few pixels still in view.
        if (drawn == behind)
            return;
        if (ratio < 4.5)
            add(widget, what, QStringLiteral("text"), ratio, drawn, behind);
    }

    // A check box's or switch's box in `area`: at least 3:1 against what is around it.
    void outline(QWidget* widget, const QRect& area, const QRect& around, const QString& what) {
        const QRect device = deviceArea(widget, area);
        if (device.isEmpty())
            return;
        const QColor behind = dominant(deviceArea(widget, around));
        const QColor drawn = strongest(device, behind);
        const double ratio = contrast(drawn, behind);
        if (ratio < 3.0)
            add(widget, what, QStringLiteral("outline"), ratio, drawn, behind);
    }

    // Each visible, enabled widget that draws on `fill`, the panel's own background,
    // and holds no visible widget of its own (a label, a symbol, a handle, a button, the
    // focus ring): what it draws stands out at least 3:1 from the background, the least
    // a symbol or an outline needs; its texts are read at 4.5:1 by the readers above.
    void readOnBackground(const QColor& fill) {
        for (QWidget* widget : window_->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->visibleRegion().isEmpty() || !widget->isEnabled())
                continue;
            const QList<QWidget*> inside = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (std::any_of(inside.begin(), inside.end(), [](QWidget* child) { return child->isVisible(); }))
                continue;
            // A leaf as large as this is a surface (the glow over the panel, an empty
            // stage), not a label or a symbol.
            if (widget->width() * widget->height() > 40000)
                continue;
            const QRect device = deviceArea(widget, widget->rect());
            if (device.isEmpty())
                continue;
            const QColor behind = dominant(device);
            if (!near(behind, fill))
                continue;
            const QColor drawn = strongest(device, behind);
            const double ratio = contrast(drawn, behind);
            // A widget that draws in the very colour of the background is read too: what
            // it draws is there, and not seen.
            if (ratio < 3.0 && drawsSomething(widget))
                add(widget, widget->accessibleName(), QStringLiteral("symbol"), ratio, drawn, behind);
        }
    }

private:
    // Whether `widget`, painted alone on nothing, leaves a mark of at least half
    // opacity (a symbol, a text, a handle), not only a faint fill.
    static bool drawsSomething(QWidget* widget) {
        QImage alone(widget->size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        widget->render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x)
                if (qAlpha(alone.pixel(x, y)) >= 128)
                    return true;
        return false;
    }

    static bool near(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }

    void readWidget(QWidget* widget) {
        const bool enabled = widget->isEnabled();
        // Disabled controls are dimmed on purpose; the rules exempt them.
        if (!enabled)
            return;
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            outline(box, indicator, box->rect(), box->text());
            if (!box->text().trimmed().isEmpty())
                text(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box),
                     box->text());
            return;
        }
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            outline(radio, radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio),
                    radio->rect(), radio->text());
            if (!radio->text().trimmed().isEmpty())
                text(radio, radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio),
                     radio->text());
            return;
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (button->text().trimmed().isEmpty())
                return;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            QRect inside = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            if (!button->icon().isNull())
                inside.setLeft(inside.left() + button->iconSize().width() + 4);
            text(button, inside, button->text());
            return;
        }
        if (auto* tool = qobject_cast<QToolButton*>(widget)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly && !tool->text().trimmed().isEmpty())
                text(tool, tool->rect().adjusted(3, 3, -3, -3), tool->text());
            return;
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->currentText().trimmed().isEmpty())
                return;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.currentText = combo->currentText();
            text(combo,
                 combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                combo),
                 combo->currentText());
            return;
        }
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            const QString shown = line->text().isEmpty() ? line->placeholderText() : line->text();
            if (!shown.trimmed().isEmpty() && line->echoMode() == QLineEdit::Normal)
                text(line, line->rect().adjusted(4, 3, -4, -3), shown);
            return;
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (group->title().isEmpty())
                return;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            text(
                group,
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group),
                group->title());
            return;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
                text(label, label->contentsRect(), label->text());
            return;
        }
        if (auto* label = qobject_cast<PanelLabel*>(widget)) {
            if (!label->text().trimmed().isEmpty())
                text(label, label->rect(), label->text());
        }
    }

    QRect deviceArea(QWidget* widget, const QRect& area) const {
        const QRect visible = area & widget->visibleRegion().boundingRect();
        // A text cut by a scrolling edge is read where it is shown whole: at another
        // scroll position, or at the top.
        if (visible.isEmpty() || visible != area)
            return {};
        const QPoint topLeft = widget->mapTo(window_, visible.topLeft());
        const QRectF scaled(topLeft.x() * ratio_, topLeft.y() * ratio_, visible.width() * ratio_,
                            visible.height() * ratio_);
        return scaled.toAlignedRect() & image_.rect();
    }

    // The colour most pixels of `area` have: what the text is drawn on.
    QColor dominant(const QRect& area) const {
        QHash<QRgb, int> counts;
        QRgb best = 0;
        int bestCount = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = image_.pixel(x, y) | 0xFF000000u;
                const int count = ++counts[pixel];
                if (count > bestCount) {
                    bestCount = count;
                    best = pixel;
                }
            }
        return QColor::fromRgb(best);
    }

    // The pixel of `area` that stands out most from `behind`: the text's own colour, as
    // the edges of glyphs only ever stand out less.
    QColor strongest(const QRect& area, const QColor& behind) const {
        QColor best = behind;
        double bestRatio = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = QColor::fromRgb(image_.pixel(x, y));
                const double ratio = contrast(pixel, behind);
                if (ratio > bestRatio) {
                    bestRatio = ratio;
                    best = pixel;
                }
            }
        return best;
    }

    void add(QWidget* widget, const QString& what, const QString& kind, double ratio, const QColor& drawn,
             const QColor& behind) {
        findings_.append(QStringLiteral("%1: %2 %3 \"%4\" (%5): %6 on %7 is %8:1")
                             .arg(place_, QString::fromUtf8(widget->metaObject()->className()), kind,
                                  what.left(60), widget->objectName(), describe(drawn), describe(behind))
                             .arg(ratio, 0, 'f', 2));
    }

    QWidget* window_;
    QString place_;
    QImage image_;
    double ratio_ = 1;
    QStringList findings_;
};

// The window shows what stays on screen: what a change posted (a layout, a rebuild on
// the next turn) is done, and no animation of its views runs (a fade, a row's move).
bool windowAtRest(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    if (!window->isVisible())
        return false;
    const QList<QAbstractAnimation*> running = window->findChildren<QAbstractAnimation*>();
    return std::none_of(running.begin(), running.end(), [](QAbstractAnimation* animation) {
        return animation->state() == QAbstractAnimation::Running;
    });
}

// The panel lies at its place for its state, the window manager has put the window
// there, and its views are at rest. While the panel's frame moves, its content is laid
// out for each frame on the way, squeezed: a field a few pixels wide elides its
// placeholder to an ellipsis, which is not what stays on screen.
bool panelAtRest(DisplayShelfController& panel) {
    ShelfPanel* window = panel.panel();
    return window != nullptr && !window->isSettling() && window->shownFrame() == panel.targetFrame() &&
           window->geometry() == panel.targetFrame() && windowAtRest(window);
}

QString scaleName() {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale);
}

void save(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("KYROZAND_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral("@") + scaleName() + QStringLiteral(".png")));
}

// Reads `window` at every scroll position of the scroll areas of `content`, and every
// drop-down list in it when open.
// With `paintedTexts`, also every text that views paint themselves.
QStringList readAllOf(QWidget* window, QWidget* content, const QString& place, bool paintedTexts = false) {
    QStringList findings;
    const auto readNow = [&](const QString& at) {
        LookReader reader(window, place + at);
        reader.readWidgets();
        if (paintedTexts)
            reader.readPaintedTexts();
        findings += reader.findings();
        // A label is read both ways.
        findings.removeDuplicates();
        return reader.image();
    };
    save(readNow(QString()), place);
    for (QScrollArea* scroll : content->findChildren<QScrollArea*>()) {
        if (!scroll->isVisible())
            continue;
        QScrollBar* bar = scroll->verticalScrollBar();
        for (int value = bar->pageStep(); bar->value() < bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            if (!waitUntil([&] { return windowAtRest(window); }))
                findings.append(place + QStringLiteral(": the window never came to rest after a scroll"));
            const QImage image = readNow(QStringLiteral(" (scrolled to %1)").arg(bar->value()));
            if (bar->value() == bar->maximum())
                save(image, place + QStringLiteral("-end"));
        }
        bar->setValue(0);
    }
    for (QComboBox* combo : content->findChildren<QComboBox*>()) {
        if (!combo->isVisible() || !combo->isEnabled() || combo->count() == 0)
            continue;
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        if (!waitUntil([&] { return list->isVisible(); })) {
            findings.append(place + QStringLiteral(": the list of a drop-down did not open"));
            continue;
        }
        if (!waitUntil([&] { return windowAtRest(list->window()); }))
            findings.append(place + QStringLiteral(": an open drop-down list never came to rest"));
        LookReader reader(list->window(), place + QStringLiteral(" list of ") + combo->currentText());
        for (int row = 0; row < combo->count(); ++row) {
            const QModelIndex index =
                list->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
            const QRect area = list->visualRect(index);
            if (!area.isEmpty() && list->viewport()->rect().contains(area))
                reader.text(list->viewport(), area.adjusted(2, 1, -2, -1), index.data().toString());
        }
        findings += reader.findings();
        combo->hidePopup();
        waitUntil([&] { return !list->isVisible(); });
    }
    return findings;
}

class SettingsLook : public LaunchedProgramSession {};

class SettingsPaneLook : public SettingsLook, public ::testing::WithParamInterface<SettingsPane> {};
class PanelTabLook : public SettingsLook, public ::testing::WithParamInterface<NotchTab> {};

TEST_P(SettingsPaneLook, EveryTextAndCheckBoxIsReadable) {
    auto* window = qobject_cast<QMainWindow*>(app_->openWindow(KyroZandApp::workbench));
    ASSERT_NE(window, nullptr);
    auto* root = window->findChild<SettingsRootView*>();
    ASSERT_NE(root, nullptr);
    root->setPane(GetParam());
    ASSERT_EQ(root->pane(), GetParam()) << "the pane has no view";
    ASSERT_TRUE(waitUntil([&] { return root->paneView() != nullptr && windowAtRest(window); }))
        << "the settings window never came to rest";
    const QString place = QStringLiteral("settings-") + settingsPane::title(GetParam()).replace(u' ', u'-');
    const QStringList findings = readAllOf(window, root->paneView(), place);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
}

TEST_P(PanelTabLook, EveryTextAndCheckBoxIsReadable) {
    ShelfController& shelf = app_->delegate().shelf();
    ASSERT_FALSE(shelf.panels().empty());
    DisplayShelfController& panel = *shelf.panels().front().second;
    shelf.openAll();
    ASSERT_TRUE(waitUntil([&] { return panel.isExpanded(); }));
    panel.setTab(rawValue(GetParam()));
    ASSERT_TRUE(waitUntil([&] {
        return panel.tab() == rawValue(GetParam()) && panel.isExpanded() && panelAtRest(panel);
    })) << "the panel never came to rest on its tab";
    QWidget* window = panel.panel();
    ASSERT_NE(window, nullptr);
    const QStringList findings =
        readAllOf(window, window, QStringLiteral("panel-") + rawValue(GetParam()), true);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
}

class PanelToolLook : public SettingsLook, public ::testing::WithParamInterface<QString> {};

// Every tool of the tools tab as a user finds it with something in it: a note selected
// with its date and length shown, a blank note below it, to-dos open, done and archived,
// and every field empty, so its placeholder shows. Texts painted by the views themselves
// are read as well as labels.
// A note selected with its date and length shown, a blank note below it, to-dos open,
// done and archived. The stores outlive one test: filled once.
void fillStores() {
    NotesStore& notes = NotesStore::shared();
    if (notes.notes().isEmpty()) {
        notes.createNote(QString());
        const NotesItem note = notes.createNote(QStringLiteral("Groceries\nmilk, bread and two lemons"));
        UserDefaults::shared().setText(NotesWidgetView::kSelectedNoteKey,
                                       QString::fromStdString(note.id.text()));
    }
    TodosStore& todos = TodosStore::shared();
    const auto tick = [&](const QString& title) {
        for (const TodoItem& item : todos.todos())
            if (item.title == title)
                todos.toggleDone(item.id);
    };
    if (todos.todos().empty() && todos.archived().empty()) {
        todos.add(QStringLiteral("Archived errand"));
        tick(QStringLiteral("Archived errand"));
        todos.archiveSweep(zand::Date{todos.now().secondsSinceReference + 30 * 86400});
        todos.add(QStringLiteral("Call the plumber"));
        todos.add(QStringLiteral("Buy milk"));
        tick(QStringLiteral("Buy milk"));
    }
}

TEST_P(PanelToolLook, EveryTextIsReadable) {
    fillStores();

    ShelfController& shelf = app_->delegate().shelf();
    ASSERT_FALSE(shelf.panels().empty());
    DisplayShelfController& panel = *shelf.panels().front().second;
    shelf.openAll();
    ASSERT_TRUE(waitUntil([&] { return panel.isExpanded(); }));
    panel.setTab(QStringLiteral("Automations"));
    QWidget* window = panel.panel();
    ASSERT_NE(window, nullptr);
    PanelButton* button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (PanelButton* candidate : window->findChildren<PanelButton*>())
            if (candidate->text() == GetParam() && candidate->isVisible())
                button = candidate;
        return button != nullptr;
    }));
    button->click();
    ASSERT_TRUE(waitUntil([&] {
        auto* dashboard = window->findChild<DashboardView*>();
        return dashboard != nullptr && dashboard->tool() == GetParam();
    }));
    // The archive open, so its rows are read too.
    for (TodosListView* list : window->findChildren<TodosListView*>())
        list->setArchiveExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return panel.isExpanded() && panelAtRest(panel); }))
        << "the panel never came to rest on its tool";
    QString place = QStringLiteral("panel-tool-") + GetParam();
    const QStringList findings = readAllOf(window, window, place, true);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
}

// The home tab is always offered, so its switch in Layout is disabled: it must not look
// like the enabled ones beside it.
TEST_F(SettingsLook, ADisabledSwitchLooksDisabled) {
    auto* window = qobject_cast<QMainWindow*>(app_->openWindow(KyroZandApp::workbench));
    ASSERT_NE(window, nullptr);
    auto* root = window->findChild<SettingsRootView*>();
    root->setPane(SettingsPane::layout);
    ASSERT_TRUE(waitUntil([&] { return root->paneView() != nullptr && windowAtRest(window); }))
        << "the settings window never came to rest";
    auto* zand = root->paneView()->findChild<QCheckBox*>(QStringLiteral("tab.Zand"));
    auto* tray = root->paneView()->findChild<QCheckBox*>(QStringLiteral("tab.Tray"));
    ASSERT_NE(zand, nullptr);
    ASSERT_NE(tray, nullptr);
    ASSERT_FALSE(zand->isEnabled());
    ASSERT_TRUE(zand->isChecked() && tray->isChecked() && tray->isEnabled());
    // The colour that stands out most in each one's box, and in each one's text.
    const QImage image = window->grab().toImage();
    const double ratio = window->devicePixelRatioF();
    const auto strongestIn = [&](QCheckBox* box, QStyle::SubElement element) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect local = box->style()->subElementRect(element, &option, box);
        const QPoint at = box->mapTo(window, local.topLeft());
        const QRect area =
            QRectF(at.x() * ratio, at.y() * ratio, local.width() * ratio, local.height() * ratio)
                .toAlignedRect();
        const QColor behind = QColor::fromRgb(image.pixel(area.topLeft() - QPoint(2, 0)));
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(QColor::fromRgb(image.pixel(x, y)), behind));
        return best;
    };
    // Enabled: the accent box and the text stand out; disabled: both clearly less.
    EXPECT_LT(strongestIn(zand, QStyle::SE_CheckBoxIndicator),
              0.5 * strongestIn(tray, QStyle::SE_CheckBoxIndicator));
    EXPECT_LT(strongestIn(zand, QStyle::SE_CheckBoxContents),
              0.5 * strongestIn(tray, QStyle::SE_CheckBoxContents));
}

// The panel's own background in four colours a user may pick: its texts, symbols,
// handles and focus ring take the colour that reads on it, on the closed panel, on every
// tab and on every tool.
struct PanelBackground {
    const char* name;
    const char* hex;
};

class PanelBackgroundLook : public SettingsLook, public ::testing::WithParamInterface<PanelBackground> {};

TEST_P(PanelBackgroundLook, EveryTextAndSymbolReadsOnThePanelsBackground) {
    fillStores();
    const QColor fill = colorFromHex(QString::fromLatin1(GetParam().hex));
    UserDefaults::shared().setText(SettingsStore::kBackgroundStyle, QStringLiteral("solid"));
    UserDefaults::shared().setText(SettingsStore::kGradientStartHex, QString::fromLatin1(GetParam().hex));

    ShelfController& shelf = app_->delegate().shelf();
    ASSERT_FALSE(shelf.panels().empty());
    DisplayShelfController& panel = *shelf.panels().front().second;
    QWidget* window = panel.panel();
    ASSERT_NE(window, nullptr);
    const QString place = QStringLiteral("panel-on-") + QString::fromLatin1(GetParam().name);
    QStringList findings;
    const auto read = [&](const QString& what) {
        // What a change has posted (layouts, a rebuild on the next turn) is done first.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(waitUntil([&] { return panelAtRest(panel); })) << "the panel never came to rest";
        LookReader reader(window, place + QLatin1Char('-') + what);
        reader.readWidgets();
        reader.readPaintedTexts();
        reader.readOnBackground(fill);
        findings += reader.findings();
        findings.removeDuplicates();
        save(reader.image(), place + QLatin1Char('-') + what);
    };

    // Closed: the wings over the panel's background (the to-do count shows).
    ASSERT_TRUE(waitUntil([&] {
        auto* count = window->findChild<TodoCountWing*>();
        return !panel.isExpanded() && window->isVisible() && count != nullptr && count->isVisible();
    })) << "the closed panel never showed the to-do count";
    read(QStringLiteral("closed"));

    shelf.openAll();
    ASSERT_TRUE(waitUntil([&] { return panel.isExpanded(); }));
    // Pinned, as a user keeps it open to look: the smaller tabs leave the pointer below
    // the panel, and a slow reading must not outlast the collapse check.
    panel.setPinned(true);
    for (NotchTab tab : allNotchTabs()) {
        panel.setTab(rawValue(tab));
        ASSERT_TRUE(waitUntil([&] {
            auto* dashboard = window->findChild<DashboardView*>();
            return panel.tab() == rawValue(tab) && dashboard != nullptr && dashboard->isVisible();
        }));
        if (tab != NotchTab::tools) {
            read(rawValue(tab));
            continue;
        }
        for (const QString& tool : panelToolNames()) {
            PanelButton* button = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (PanelButton* candidate : window->findChildren<PanelButton*>())
                    if (candidate->text() == tool && candidate->isVisible())
                        button = candidate;
                return button != nullptr;
            }));
            button->click();
            // The tool's view is in its card, laid out.
            QString seen;
            ASSERT_TRUE(waitUntil([&] {
                auto* dashboard = window->findChild<DashboardView*>();
                seen = dashboard == nullptr ? QStringLiteral("no dashboard")
                                            : QStringLiteral("tool ") + dashboard->tool();
                if (dashboard == nullptr || dashboard->tool() != tool)
                    return false;
                for (PanelCard* card : dashboard->findChildren<PanelCard*>()) {
                    QWidget* content = card->content();
                    seen += QStringLiteral(", a card with %1")
                                .arg(content == nullptr
                                         ? QStringLiteral("nothing")
                                         : QStringLiteral("%1 %2x%3 %4")
                                               .arg(QString::fromLatin1(content->metaObject()->className()))
                                               .arg(content->width())
                                               .arg(content->height())
                                               .arg(content->isVisible() ? "shown" : "hidden"));
                    if (content != nullptr && content->isVisible() && !content->size().isEmpty())
                        return true;
                }
                return false;
            })) << "the tool "
                << tool.toStdString() << " never showed: " << seen.toStdString();
            read(QStringLiteral("tool-") + tool);
        }
    }
    // The keyboard in the header: its ring is read with the rest.
    if (PanelButton* first = window->findChild<PanelButton*>()) {
        first->setFocus(Qt::TabFocusReason);
        read(QStringLiteral("focus"));
    }
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, PanelBackgroundLook,
    ::testing::Values(PanelBackground{"white", "#FFFFFF"}, PanelBackground{"yellow", "#FFD60A"},
                      PanelBackground{"grey", "#808080"}, PanelBackground{"black", "#000000"}),
    [](const ::testing::TestParamInfo<PanelBackground>& info) { return info.param.name; });

std::string paneName(const ::testing::TestParamInfo<SettingsPane>& info) {
    QString name = settingsPane::title(info.param);
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return name.toStdString();
}

std::string tabName(const ::testing::TestParamInfo<NotchTab>& info) {
    return rawValue(info.param).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Panes, SettingsPaneLook, ::testing::ValuesIn(settingsPane::all()), paneName);
INSTANTIATE_TEST_SUITE_P(Tabs, PanelTabLook, ::testing::ValuesIn(allNotchTabs()), tabName);
INSTANTIATE_TEST_SUITE_P(Tools, PanelToolLook, ::testing::ValuesIn(panelToolNames()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return QString(info.param).remove(u'-').toStdString();
                         });

} // namespace
