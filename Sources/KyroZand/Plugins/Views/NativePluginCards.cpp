#include "Plugins/Views/NativePluginCards.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "Panel/PanelSymbols.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionQuestion.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Plugins/Views/PluginArtwork.h"
#include "Plugins/Views/PluginControlGrid.h"
#include "Plugins/Views/PluginDiagramView.h"
#include "Plugins/Views/PluginFormsView.h"
#include "Plugins/Views/PluginMediaArea.h"
#include "Plugins/Views/PluginStageHooks.h"
#include "Support/ElidedLabel.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"
#include "zand/widgets/PluginCollectionView.h"
#include "zand/widgets/PluginIconView.h"

namespace kyrozand {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The stage's type: size, weight and colour of one text.
template <typename Label>
Label* styled(Label* shown, double size, QFont::Weight weight, const QColor& color) {
    QFont font = shown->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, color);
    shown->setPalette(palette);
    return shown;
}

QLabel* label(const QString& value, double size, QFont::Weight weight, const QColor& color, QWidget* parent,
              bool wrap = true) {
    auto* shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setText(value);
    shown->setWordWrap(wrap);
    return styled(shown, size, weight, color);
}

// Outside text within `lines` lines (0: as many as it needs), long words broken
// anywhere, the last line ending in "…" when the text goes on; the whole text is the
// tooltip and the accessible name.
ElidedLabel* fitted(const QString& value, double size, QFont::Weight weight, const QColor& color,
                    QWidget* parent, int lines) {
    return styled(new ElidedLabel(value, lines, parent), size, weight, color);
}

// A surface drawn with a rounded fill, the way the stage's tiles and grids sit.
class Surface final : public QWidget {
public:
    Surface(QColor fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, fill_);
    }

private:
    QColor fill_;
    double radius_;
};

class SymbolButton final : public QToolButton {
public:
    SymbolButton(QString symbol, QWidget* parent) : QToolButton(parent), symbol_(std::move(symbol)) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? (underMouse() ? 1.0 : 0.8) : 0.35);
        PanelSymbols::paint(painter, symbol_, QRectF(rect()).adjusted(3, 3, -3, -3), Qt::white);
    }

private:
    QString symbol_;
};

class ActionButton final : public QPushButton {
public:
    ActionButton(const zand::PluginAction& action, QWidget* parent)
        : QPushButton(parent), symbol_(action.symbol ? QString::fromStdString(*action.symbol) : QString()),
          label_(QString::fromStdString(action.label)) {
        setFixedHeight(fontMetrics().height() + 18);
        setEnabled(action.enabled);
        setAccessibleName(label_);
        setCursor(Qt::PointingHandCursor);
    }

    // The width the label needs, with its symbol and margins.
    [[nodiscard]] double naturalWidth() const {
        return symbolRoom() + std::ceil(QFontMetricsF(font()).horizontalAdvance(label_)) + 2 * kPadding;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, QColor(255, 255, 255, isDown() ? 40 : 14));
        painter.setPen(QPen(QColor(255, 255, 255, 33), 1));
        painter.drawPath(shape);
        const QFontMetricsF metrics(font());
        const QString shown =
            metrics.elidedText(label_, Qt::ElideRight, std::max(0.0, width() - 2 * kPadding - symbolRoom()));
        const double total = symbolRoom() + metrics.horizontalAdvance(shown);
        double x = (width() - total) / 2.0;
        if (symbolRoom() > 0) {
            PanelSymbols::paint(painter, symbol_, QRectF(x, (height() - kSymbol) / 2.0, kSymbol, kSymbol),
                                Qt::white);
            x += kSymbol + kGap;
        }
        painter.setPen(Qt::white);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    static constexpr double kPadding = 12;
    static constexpr double kSymbol = 14;
    static constexpr double kGap = 7;

    [[nodiscard]] double symbolRoom() const {
        return !symbol_.isEmpty() && PanelSymbols::has(symbol_) ? kSymbol + kGap : 0;
    }

    QString symbol_;
    QString label_;
};

QScrollArea* scrollArea(QWidget* content, QWidget* parent, Qt::ScrollBarPolicy vertical,
                        Qt::ScrollBarPolicy horizontal) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(vertical);
    scroll->setHorizontalScrollBarPolicy(horizontal);
    scroll->setAttribute(Qt::WA_NoSystemBackground);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Cells in as many columns of at least `minimumColumn` pixels as the width holds, each
// cell as tall as its text needs at the column's width. A grid layout gives a column
// only what its narrowest wrapped text asks for and keeps the row at its one-line
// height, so labels wrapped and their second lines were cut off.
class AdaptiveGrid final : public QWidget {
public:
    AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent)
        : QWidget(parent), minimumColumn_(minimumColumn), spacing_(spacing) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QWidget* cell) {
        cell->setParent(this);
        cells_.push_back(cell);
        updateGeometry();
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return place(width, false); }
    [[nodiscard]] QSize sizeHint() const override {
        // Two columns; the height follows the width it gets.
        const int columns = 2;
        const int width = columns * (minimumColumn_ + spacing_) - spacing_;
        return {width, heightForWidth(width)};
    }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return {minimumColumn_, heightForWidth(minimumColumn_)};
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    [[nodiscard]] int columnsFor(int width) const {
        return std::max(1, (width + spacing_) / (minimumColumn_ + spacing_));
    }
    static int cellHeight(const QWidget* cell, int width) {
        return cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height();
    }
    // Lays the cells out for `width` (when `apply`); the height they take.
    int place(int width, bool apply) const {
        if (cells_.empty())
            return 0;
        // As many columns as fit, whatever the number of cells: a lone cell keeps a
        // column's width.
        const int columns = columnsFor(width);
        const int column = std::max(1, (width - spacing_ * (columns - 1)) / columns);
        int top = 0;
        for (std::size_t first = 0; first < cells_.size(); first += static_cast<std::size_t>(columns)) {
            int row = 0;
            for (std::size_t i = first;
                 i < std::min(cells_.size(), first + static_cast<std::size_t>(columns)); ++i)
                row = std::max(row, cellHeight(cells_[i], column));
            if (apply)
                for (std::size_t i = first;
                     i < std::min(cells_.size(), first + static_cast<std::size_t>(columns)); ++i)
                    cells_[i]->setGeometry(static_cast<int>(i - first) * (column + spacing_), top, column,
                                           cellHeight(cells_[i], column));
            top += row + spacing_;
        }
        return top - spacing_;
    }

    int minimumColumn_;
    int spacing_;
    std::vector<QWidget*> cells_;
};

QWidget* sectionTile(const zand::PluginSection& section, QWidget* parent) {
    auto* tile = new Surface(QColor(255, 255, 255, 14), 12, parent);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    if (section.imagePNG) {
        if (const auto picture = PluginArtwork::image(*section.imagePNG)) {
            auto* image = new QLabel(tile);
            image->setPixmap(
                QPixmap::fromImage(picture->scaled(58, 66, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            image->setFixedSize(58, 66);
            image->setAlignment(Qt::AlignCenter);
            row->addWidget(image);
        }
    }
    auto* words = new QVBoxLayout;
    words->setSpacing(5);
    words->addWidget(fitted(text(section.title), 12, QFont::DemiBold, Qt::white, tile, 0));
    words->addWidget(fitted(text(section.detail), 10, QFont::Normal, QColor(255, 255, 255, 150), tile, 0));
    row->addLayout(words, 1);
    return tile;
}

} // namespace

// --- the stage ------------------------------------------------------------------------

NativePluginCards::NativePluginCards(QString displayID, std::optional<std::string> pluginID,
                                     std::optional<QSizeF> stageSize, NativePluginStore& store,
                                     QWidget* parent)
    : QWidget(parent), displayID_(std::move(displayID)), pluginID_(std::move(pluginID)),
      stageSize_(stageSize), store_(&store) {
    setObjectName(QStringLiteral("nativePluginCards"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    connect(&store, &NativePluginStore::changed, this, &NativePluginCards::rebuild);
    connect(&store, &NativePluginStore::pluginsChanged, this, &NativePluginCards::rebuild);
    connect(&store, &NativePluginStore::snapshotsChanged, this, &NativePluginCards::rebuild);
    connect(&store, &NativePluginStore::statusChanged, this, &NativePluginCards::rebuild);
    rebuild();
}

std::vector<NativePluginCard*> NativePluginCards::cards() const {
    std::vector<NativePluginCard*> found;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* card = qobject_cast<NativePluginCard*>(layout_->itemAt(i)->widget()))
            found.push_back(card);
    return found;
}

void NativePluginCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!stageSize_ || followQueued_)
        return;
    followQueued_ = true;
    QMetaObject::invokeMethod(this, &NativePluginCards::followSize, Qt::QueuedConnection);
}

void NativePluginCards::followSize() {
    followQueued_ = false;
    const QSizeF now(size());
    if (!stageSize_ || now.isEmpty() ||
        (std::abs(now.width() - stageSize_->width()) < 1 &&
         std::abs(now.height() - stageSize_->height()) < 1))
        return;
    stageSize_ = now;
    for (NativePluginCard* card : cards())
        card->setStageSize(stageSize_);
}

void NativePluginCards::rebuild() {
    if (!store_)
        return;
    std::vector<std::string> ids;
    for (const NativePluginRecord* plugin :
         PluginStageRules::shownPlugins(store_->plugins(), displayID_.toStdString(), pluginID_))
        ids.push_back(plugin->manifest.id);
    if (ids == shown_) {
        for (NativePluginCard* card : cards())
            card->refresh();
        return;
    }
    shown_ = ids;
    for (NativePluginCard* card : cards()) {
        layout_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    for (const std::string& id : ids)
        layout_->addWidget(new NativePluginCard(displayID_, id, stageSize_, *store_, choices_, this), 1);
}

// --- one card ---------------------------------------------------------------------------

NativePluginCard::NativePluginCard(QString displayID, std::string pluginID, std::optional<QSizeF> stageSize,
                                   NativePluginStore& store, NativePluginCards::Choices& choices,
                                   QWidget* parent)
    : QWidget(parent), displayID_(std::move(displayID)), pluginID_(std::move(pluginID)),
      stageSize_(stageSize), store_(&store), choices_(choices) {
    setObjectName(QStringLiteral("nativePluginCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    refresh();
}

NativePluginCard::~NativePluginCard() {
    // A card that goes while shown stops presenting the plugin on this display.
    if (onScreen_ && store_)
        store_->setPresented(pluginID_, displayID_.toStdString(), false);
}

void NativePluginCard::setStageSize(std::optional<QSizeF> size) {
    if (stageSize_ == size)
        return;
    stageSize_ = size;
    shown_.reset(); // sizes are not part of what the body was built from
    refresh();
}

void NativePluginCard::refresh() {
    if (!store_)
        return;
    Shown now;
    if (const auto snapshot = store_->snapshots().find(pluginID_); snapshot != store_->snapshots().end())
        now.snapshot = snapshot->second;
    now.status = store_->status(pluginID_);
    now.statusDetails = store_->statusDetails(pluginID_);
    if (const auto panel = choices_.panels.find(pluginID_); panel != choices_.panels.end())
        now.panel = panel->second;
    if (const auto run = PluginStageRules::reviewRun(store_->actionRouter().runs(), pluginID_))
        now.review = run->id;
    if (const NativePluginRecord* record = store_->plugin(pluginID_)) {
        now.name = record->manifest.name;
        now.icon = record->manifest.icon;
    }
    // Form cards follow their runs, which move without a new snapshot.
    if (auto* forms = qobject_cast<PluginFormsView*>(kept_.view.data()))
        forms->refresh();
    if (shown_ == now)
        return;
    shown_ = now;
    build();
}

void NativePluginCard::build() {
    // The old body and overlay stay on screen until the new ones are there: the control
    // that has the keyboard in them hands it to its counterpart first (a kept panel
    // moves into the new body with its own controls).
    QWidget* oldBody = std::exchange(body_, nullptr);
    QWidget* oldOverlay = std::exchange(overlay_, nullptr);
    const zand::KeyboardHandOver handOver({oldBody, oldOverlay});
    if (oldBody != nullptr)
        layout()->removeWidget(oldBody);
    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(header());
    if (shown_->snapshot) {
        rows->addWidget(stageRow(*shown_->snapshot), 1);
        if (!shown_->snapshot->actions.empty())
            rows->addWidget(actionsRow(*shown_->snapshot));
    } else {
        rows->addWidget(stopped(), 1);
    }
    layout()->addWidget(body_);
    if (const auto run = PluginStageRules::reviewRun(store_->actionRouter().runs(), pluginID_)) {
        overlay_ = new PluginActionReviewView(*run, *store_, zand::RouterClock::system(), this);
        placeOverlay();
        overlay_->show();
        overlay_->raise();
    }
    handOver.handTo({body_, overlay_});
    for (QWidget* old : {oldBody, oldOverlay}) {
        if (old != nullptr) {
            old->hide();
            old->deleteLater();
        }
    }
}

void NativePluginCard::placeOverlay() {
    if (overlay_ == nullptr)
        return;
    const QSize wanted(std::min(width() - 16, 420), std::min(height() - 16, 320));
    overlay_->setGeometry(
        QRect(QPoint((width() - wanted.width()) / 2, (height() - wanted.height()) / 2), wanted));
}

QWidget* NativePluginCard::header() {
    auto* row = new QWidget(body_);
    row->setFixedHeight(34);
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);
    const NativePluginRecord* record = store_->plugin(pluginID_);
    const auto& snapshot = shown_->snapshot;
    if (record != nullptr && record->manifest.icon) {
        auto* icon = new zand::PluginIconView(*record->manifest.icon, 34, row);
        icon->setObjectName(QStringLiteral("pluginIcon"));
        icon->setFixedSize(34, 34);
        items->addWidget(icon);
    } else if (snapshot && snapshot->iconPNG) {
        if (const auto icon = PluginArtwork::image(*snapshot->iconPNG)) {
            auto* image = new QLabel(row);
            image->setObjectName(QStringLiteral("pluginIcon"));
            image->setFixedSize(34, 34);
            image->setPixmap(
                QPixmap::fromImage(icon->scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            image->setAlignment(Qt::AlignCenter);
            items->addWidget(image);
        }
    }
    const QString title =
        snapshot ? text(snapshot->title) : (record ? text(record->manifest.name) : QString());
    auto* titleLabel = new ElidedLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("pluginTitle"));
    QFont font = titleLabel->font();
    font.setPointSizeF(15);
    font.setBold(true);
    titleLabel->setFont(font);
    QPalette palette = titleLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    titleLabel->setPalette(palette);
    items->addWidget(titleLabel, 1);
    items->addSpacing(8);
    if (snapshot && snapshot->badge) {
        auto* badge = label(text(*snapshot->badge), 10, QFont::DemiBold, Qt::white, row, false);
        badge->setObjectName(QStringLiteral("pluginBadge"));
        badge->setContentsMargins(10, 5, 10, 5);
        badge->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(10,132,255,36); border-radius: 10px; }"));
        items->addWidget(badge);
    }
    auto* gear = new SymbolButton(QStringLiteral("gearshape"), row);
    gear->setObjectName(QStringLiteral("pluginSettings"));
    gear->setToolTip(QStringLiteral("Plugin Settings"));
    gear->setAccessibleName(QStringLiteral("Plugin Settings"));
    gear->setEnabled(shown_->status == QStringLiteral("Running"));
    connect(gear, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->action(pluginID_, "configure");
    });
    items->addWidget(gear);
    return row;
}

QWidget* NativePluginCard::stopped() {
    auto* box = new QWidget(body_);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    auto* status = fitted(PluginStageRules::stoppedText(shown_->status), 12, QFont::Normal,
                          QColor(255, 255, 255, 150), box, 0);
    status->setObjectName(QStringLiteral("pluginStoppedText"));
    rows->addWidget(status);
    if (const auto details = shown_->statusDetails) {
        auto* where = label(*details, 11, QFont::Normal, QColor(255, 255, 255, 150), box);
        where->setObjectName(QStringLiteral("pluginStoppedDetails"));
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(where);
    }
    if (PluginStageRules::offersRestart(shown_->status)) {
        auto* restart = new QPushButton(QStringLiteral("Restart"), box);
        restart->setObjectName(QStringLiteral("pluginRestart"));
        connect(restart, &QPushButton::clicked, this, [this] {
            if (store_)
                store_->restart(pluginID_);
        });
        rows->addWidget(restart, 0, Qt::AlignLeft);
    }
    rows->addStretch(1);
    return box;
}

QWidget* NativePluginCard::stageRow(const zand::PluginSnapshot& snapshot) {
    auto* row = new QWidget(body_);
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    const auto chosen = choices_.panels.find(pluginID_);
    const zand::PluginPanel* panel = PluginStageRules::resolvedPanel(
        snapshot,
        chosen == choices_.panels.end() ? std::nullopt : std::optional<std::string>(chosen->second));
    const bool stage = PluginStageRules::showsStageColumn(snapshot);
    if (stage)
        items->addWidget(stageColumn(snapshot, panel), 1, Qt::AlignTop);
    if (PluginStageRules::showsSideColumn(panel)) {
        QWidget* side = sideColumn(snapshot);
        if (stage)
            side->setFixedWidth(int(PluginStageRules::sideColumnWidth(stageSize_)));
        items->addWidget(side, stage ? 0 : 1);
    }
    return row;
}

QWidget* NativePluginCard::stageColumn(const zand::PluginSnapshot& snapshot, const zand::PluginPanel* panel) {
    auto* column = new QWidget(body_);
    column->setObjectName(QStringLiteral("pluginStageColumn"));
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    const int height = int(PluginStageRules::stageHeight(stageSize_));
    if (snapshot.panels && panel != nullptr) {
        rows->setSpacing(9);
        if (snapshot.panels->size() >= 2) {
            auto* picker = new QTabBar(column);
            picker->setObjectName(QStringLiteral("panelPicker"));
            picker->setAccessibleName(QStringLiteral("Dashboard panel"));
            picker->setExpanding(false);
            picker->setDrawBase(false);
            int current = 0;
            for (std::size_t i = 0; i < snapshot.panels->size(); ++i) {
                picker->addTab(zand::controlText(text((*snapshot.panels)[i].title)));
                if ((*snapshot.panels)[i].id == panel->id)
                    current = int(i);
            }
            picker->setCurrentIndex(current);
            std::vector<std::string> ids;
            for (const auto& each : *snapshot.panels)
                ids.push_back(each.id);
            connect(picker, &QTabBar::currentChanged, this, [this, ids](int index) {
                if (index >= 0 && std::size_t(index) < ids.size())
                    QMetaObject::invokeMethod(
                        this, [this, id = ids[std::size_t(index)]] { choosePanel(id); },
                        Qt::QueuedConnection);
            });
            rows->addWidget(picker, 0, Qt::AlignLeft);
        }
        rows->addWidget(panelContent(snapshot, *panel), 1);
        return column;
    }
    rows->setSpacing(7);
    rows->addWidget(new PluginMediaArea(
        *store_, pluginID_,
        snapshot.media ? text(snapshot.media->status) : QStringLiteral("Waiting for video"), height, column));
    rows->addWidget(fitted(snapshot.media ? text(snapshot.media->label) : QStringLiteral("Video"), 10,
                           QFont::Normal, QColor(255, 255, 255, 150), column, 1));
    return column;
}

QWidget* NativePluginCard::panelContent(const zand::PluginSnapshot& snapshot,
                                        const zand::PluginPanel& panel) {
    const int height = int(PluginStageRules::stageHeight(stageSize_));
    auto* box = new QWidget(body_);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(7);
    const PluginStageHooks& hooks = PluginStageHooks::shared();
    std::optional<std::filesystem::path> root;
    bool hasViewRoot = false;
    if (panel.customView) {
        // Until the web surface is installed a custom view keeps its place, empty.
        if (hooks.viewRoot && hooks.customView) {
            root = hooks.viewRoot(*store_, pluginID_);
            hasViewRoot = root.has_value();
        } else {
            hasViewRoot = true;
        }
    }
    const PluginStageRules::PanelKind kind = PluginStageRules::panelKind(panel, hasViewRoot);
    // A view whose identity (plugin, panel, kind, view folder) is unchanged stays, with
    // its own state (search text, form values, page), and follows the newer panel.
    const std::string identity = root ? root->string() : std::string();
    QWidget* kept = kept_.view && kept_.panel == panel.id && kept_.kind == kind && kept_.identity == identity
                        ? kept_.view.data()
                        : nullptr;
    // A view not kept goes with the old body, hidden after the keyboard left it.
    if (kept == nullptr && kept_.view)
        kept_.view->deleteLater();
    kept_ = {panel.id, kind, identity, nullptr};
    QPointer<NativePluginStore> store = store_;
    const auto invoke = [store, id = pluginID_](const std::string& actionID) {
        if (store)
            store->action(id, actionID);
    };
    switch (kind) {
    case PluginStageRules::PanelKind::collection: {
        auto* view = qobject_cast<zand::PluginCollectionView*>(kept);
        if (view != nullptr)
            view->setCollection(*panel.collection);
        else
            view = zand::makeCollectionView(panel, invoke, box);
        // The stage's height, as every other kind of panel has: the row that holds the
        // column gives it no more than it asks for.
        view->setMinimumHeight(height);
        kept_.view = view;
        rows->addWidget(view, 1);
        break;
    }
    case PluginStageRules::PanelKind::customView: {
        QWidget* view = root ? hooks.customView(*store_, pluginID_, *root, panel, kept, box) : kept;
        if (view == nullptr) {
            view = new QWidget(box);
            view->setObjectName(QStringLiteral("pluginCustomViewPlace"));
        }
        view->setMinimumHeight(height);
        kept_.view = view;
        rows->addWidget(view, 1);
        break;
    }
    case PluginStageRules::PanelKind::forms: {
        auto* view = qobject_cast<PluginFormsView*>(kept);
        if (view != nullptr)
            view->setContent(*panel.forms, panel.sections);
        else
            view = makeFormsView(panel, pluginID_, store_->formHost(), box);
        view->setObjectName(QStringLiteral("pluginForms"));
        view->setMinimumHeight(height);
        kept_.view = view;
        rows->addWidget(view, 1);
        break;
    }
    case PluginStageRules::PanelKind::controlCards: {
        auto* grid = qobject_cast<PluginControlGrid*>(kept);
        if (grid != nullptr)
            grid->setCards(*panel.cards);
        else
            grid = makeControlGrid(panel, invoke, box);
        grid->setObjectName(QStringLiteral("pluginControlGrid"));
        grid->setMinimumHeight(height);
        kept_.view = grid;
        rows->addWidget(grid, 1);
        auto* status = fitted(text(snapshot.status), 10, QFont::Normal, QColor(255, 255, 255, 150), box, 2);
        status->setObjectName(QStringLiteral("pluginGridStatus"));
        rows->addWidget(status);
        break;
    }
    case PluginStageRules::PanelKind::diagrams: {
        const PluginStageRules::DiagramKey key{pluginID_, panel.id};
        const auto chosen = choices_.diagrams.find(key);
        const zand::PluginDiagram* diagram = PluginStageRules::selectedDiagram(
            panel, chosen == choices_.diagrams.end() ? std::nullopt : std::optional(chosen->second));
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        if (panel.diagrams->size() < 2) {
            auto* title = fitted(text(diagram->title), 10, QFont::DemiBold, Qt::white, box, 1);
            title->setObjectName(QStringLiteral("diagramTitle"));
            header->addWidget(title);
        } else {
            auto* picker = new QComboBox(box);
            picker->setObjectName(QStringLiteral("diagramPicker"));
            picker->setAccessibleName(QStringLiteral("Diagram view"));
            picker->setMaximumWidth(220);
            for (const zand::PluginDiagram& each : *panel.diagrams)
                picker->addItem(text(each.title), text(each.id));
            picker->setCurrentIndex(picker->findData(text(diagram->id)));
            connect(picker, &QComboBox::activated, this, [this, picker, key](int index) {
                const std::string id = picker->itemData(index).toString().toStdString();
                QMetaObject::invokeMethod(
                    this, [this, key, id] { chooseDiagram(key, id); }, Qt::QueuedConnection);
            });
            header->addWidget(picker);
        }
        header->addStretch(1);
        if (const auto progress = PluginStageRules::progressText(snapshot)) {
            auto* shown = label(*progress, 10, QFont::Normal, QColor(255, 255, 255, 150), box, false);
            shown->setObjectName(QStringLiteral("diagramProgress"));
            header->addWidget(shown);
        }
        rows->addLayout(header);
        auto* view = qobject_cast<PluginDiagramView*>(kept);
        if (view != nullptr)
            view->setDiagram(*diagram);
        else
            view = new PluginDiagramView(*diagram, box);
        view->setObjectName(QStringLiteral("pluginDiagram"));
        view->setMinimumHeight(height);
        kept_.view = view;
        rows->addWidget(view, 1);
        break;
    }
    case PluginStageRules::PanelKind::media:
        rows->addWidget(new PluginMediaArea(*store_, pluginID_,
                                            snapshot.media ? text(snapshot.media->status)
                                                           : QStringLiteral("Waiting for video"),
                                            height, box));
        rows->addWidget(fitted(snapshot.media ? text(snapshot.media->label) : QStringLiteral("Video"), 10,
                               QFont::Normal, QColor(255, 255, 255, 150), box, 1));
        break;
    case PluginStageRules::PanelKind::sections: {
        auto* grid = new QWidget;
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(10, 10, 10, 10);
        cells->setSpacing(10);
        const double width = stageSize_ ? stageSize_->width() - 32 : 668;
        const int columns = std::max(1, int((width - 20 + 10) / (165 + 10)));
        for (std::size_t i = 0; i < panel.sections.size(); ++i)
            cells->addWidget(sectionTile(panel.sections[i], grid), int(i) / columns, int(i) % columns,
                             Qt::AlignTop);
        cells->setRowStretch(cells->rowCount(), 1);
        auto* back = new Surface(QColor(0, 0, 0, 89), 12, box);
        auto* inside = new QVBoxLayout(back);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(scrollArea(grid, back, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff));
        back->setFixedHeight(height);
        rows->addWidget(back);
        rows->addWidget(fitted(PluginStageRules::sectionCaption(panel, snapshot), 10, QFont::Normal,
                               QColor(255, 255, 255, 150), box, 1));
        break;
    }
    }
    return box;
}

QWidget* NativePluginCard::sideColumn(const zand::PluginSnapshot& snapshot) {
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // At most three lines; the whole status is the tooltip.
    auto* status = fitted(text(snapshot.status), 12, QFont::DemiBold, Qt::white, content, 3);
    status->setObjectName(QStringLiteral("pluginStatus"));
    rows->addWidget(status);
    if (snapshot.progress) {
        auto* percent = label(QString::number(static_cast<long long>(std::floor(*snapshot.progress))) +
                                  QStringLiteral("%"),
                              30, QFont::DemiBold, Qt::white, content, false);
        percent->setObjectName(QStringLiteral("pluginPercent"));
        rows->addWidget(percent);
        auto* bar = new QProgressBar(content);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(*snapshot.progress * 10)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        rows->addWidget(bar);
    }
    // Fields in adaptive columns of at least 95 pixels, metrics of at least 70; a cell
    // takes its column's whole width and wraps its texts to it, never cutting them.
    auto* fields = new AdaptiveGrid(95, 8, content);
    fields->setObjectName(QStringLiteral("pluginFields"));
    for (const zand::PluginField& field : snapshot.fields) {
        auto* cell = new QWidget;
        auto* lines = new QVBoxLayout(cell);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        if (!field.label.empty())
            lines->addWidget(
                fitted(text(field.label), 9, QFont::Normal, QColor(255, 255, 255, 150), cell, 1));
        // A value is never cut: it takes the lines it needs, a long word broken anywhere.
        auto* value = fitted(text(field.value), 12, QFont::Normal, Qt::white, cell, 0);
        value->setObjectName(QStringLiteral("pluginFieldValue"));
        lines->addWidget(value);
        fields->add(cell);
    }
    rows->addWidget(fields);
    if (snapshot.metrics) {
        auto* metrics = new AdaptiveGrid(70, 8, content);
        metrics->setObjectName(QStringLiteral("pluginMetrics"));
        for (const auto& metric : *snapshot.metrics) {
            auto* tile = new Surface(QColor(255, 255, 255, 13), 9, nullptr);
            auto* inside = new QVBoxLayout(tile);
            inside->setContentsMargins(8, 8, 8, 8);
            inside->setSpacing(4);
            auto* name = fitted(text(metric.label), 9, QFont::Normal, QColor(255, 255, 255, 150), tile, 1);
            name->setObjectName(QStringLiteral("pluginMetricLabel"));
            inside->addWidget(name);
            inside->addWidget(fitted(text(metric.value), 12, QFont::Medium, Qt::white, tile, 0));
            metrics->add(tile);
        }
        rows->addWidget(metrics);
    }
    if (!snapshot.panels && snapshot.sections)
        for (const zand::PluginSection& section : *snapshot.sections)
            rows->addWidget(sectionTile(section, content));
    rows->addStretch(1);
    return scrollArea(content, body_, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff);
}

QWidget* NativePluginCard::actionsRow(const zand::PluginSnapshot& snapshot) {
    auto* content = new QWidget;
    auto* items = new QHBoxLayout(content);
    items->setContentsMargins(0, 2, 0, 2);
    items->setSpacing(8);
    std::vector<ActionButton*> buttons;
    std::vector<double> natural;
    for (const zand::PluginAction& action : snapshot.actions) {
        auto* button = new ActionButton(action, content);
        button->setObjectName(QStringLiteral("pluginAction:") + text(action.id));
        // The same press from the mouse or the keyboard; a confirmation asks first.
        connect(button, &QPushButton::clicked, this, [this, button, action] {
            if (store_)
                PluginActionQuestion::press(*button, *store_, pluginID_, action);
        });
        items->addWidget(button);
        buttons.push_back(button);
        natural.push_back(button->naturalWidth());
    }
    const std::vector<double> widths = PluginStageRules::actionButtonWidths(stageSize_, natural);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setFixedWidth(static_cast<int>(std::floor(widths[i])));
    items->addStretch(1);
    auto* scroll = scrollArea(content, body_, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    scroll->setObjectName(QStringLiteral("pluginActions"));
    scroll->setFixedHeight(content->sizeHint().height());
    return scroll;
}

void NativePluginCard::choosePanel(const std::string& panelID) {
    choices_.panels[pluginID_] = panelID;
    refresh();
}

void NativePluginCard::chooseDiagram(const PluginStageRules::DiagramKey& key, const std::string& diagramID) {
    choices_.diagrams[key] = diagramID;
    shown_.reset(); // the choice is not part of what the body was built from
    refresh();
}

void NativePluginCard::present(bool visible) {
    presented_ = visible;
    if (store_)
        store_->setPresented(pluginID_, displayID_.toStdString(), visible);
}

void NativePluginCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onScreen_ = true;
    // The plugin learns that its dashboard is shown, whatever the panel shows: its own
    // view, a collection or a form as much as its media.
    present(true);
}

void NativePluginCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!onScreen_)
        return;
    onScreen_ = false;
    present(false);
}

void NativePluginCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

void NativePluginCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(shape, QColor(255, 255, 255, 18));
}

} // namespace kyrozand
