/*
 * Builds and refreshes the widgets of a plugin's card: header, summary column, section grid,
 * actions row, confirmation question and stopped state. The fixed widgets are made once in the
 * constructors; each later fill or set call compares the new values with what is shown and reuses
 * the widgets it can, cells and tiles by position and action buttons by id. Surplus widgets are
 * passed on with the caller's `leaving` list and are not deleted here. Pictures are decoded
 * through PluginArtwork, while PluginStageRules decides button widths, the stopped text and
 * whether a restart is offered.
 */
#include "Plugins/Views/PluginCardParts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

#include "Panel/PanelSymbols.h"
#include "Plugins/Views/PluginArtwork.h"
#include "Plugins/Views/PluginStageRules.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/PluginIconView.h"

namespace kyrozand::PluginCardParts {

namespace {

// Returns the label it was given, with its own type kept by the template, so label() and fitted()
// can create, style and return in one expression.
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

// A label's text, set only when it changed: the same text again would tell a screen
// reader that it changed.
void setText(QLabel* shown, const QString& value) {
    if (shown->text() != value)
        shown->setText(value);
}

// One cell of the fields grid: its label (only when it has one) above its value.
class FieldCell final : public QWidget {
public:
    // Built without texts; fill() supplies them, so the same cell can later show another field.
    explicit FieldCell(QWidget* parent) : QWidget(parent) {
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        label_ = fitted(QString(), 9, QFont::Normal, secondary(), this, 1);
        lines->addWidget(label_);
        // A value is never cut: it takes the lines it needs, a long word broken anywhere.
        value_ = fitted(QString(), 12, QFont::Normal, Qt::white, this, 0);
        value_->setObjectName(QStringLiteral("pluginFieldValue"));
        lines->addWidget(value_);
    }
    void fill(const zand::PluginField& field) {
        label_->setFullText(text(field.label));
        // A layout gives a hidden widget no room, so the value of a field without a label moves up
        // to the top of the cell.
        label_->setHidden(field.label.empty());
        value_->setFullText(text(field.value));
    }

private:
    ElidedLabel* label_ = nullptr;
    ElidedLabel* value_ = nullptr;
};

// One tile of the metrics grid: its label (shown even when empty) above its value.
class MetricTile final : public Surface {
public:
    explicit MetricTile(QWidget* parent) : Surface(QColor(255, 255, 255, 13), 9, parent) {
        auto* inside = new QVBoxLayout(this);
        inside->setContentsMargins(8, 8, 8, 8);
        inside->setSpacing(4);
        name_ = fitted(QString(), 9, QFont::Normal, secondary(), this, 1);
        name_->setObjectName(QStringLiteral("pluginMetricLabel"));
        inside->addWidget(name_);
        value_ = fitted(QString(), 12, QFont::Medium, Qt::white, this, 0);
        inside->addWidget(value_);
    }
    void fill(const zand::PluginField& metric) {
        name_->setFullText(text(metric.label));
        value_->setFullText(text(metric.value));
    }

private:
    ElidedLabel* name_ = nullptr;
    ElidedLabel* value_ = nullptr;
};

// As many cells in `grid` as `count`, made by `make`; cells beyond it leave.
template <typename Cell, typename Make>
void fitCount(AdaptiveGrid& grid, std::size_t count, QList<QWidget*>& leaving, Make make) {
    // At most one of the two loops runs, and both work at the end of the grid, so the cells that
    // stay keep their index. With 5 cells and a count of 3, cells 4 and 3 go to `leaving`, in that
    // order; with 3 cells and a count of 5, `make` is called twice.
    while (grid.cells().size() > count)
        grid.removeLast(leaving);
    while (grid.cells().size() < count)
        grid.add(make());
}

} // namespace

// Reads the bytes as UTF-8; invalid sequences become replacement characters rather than an error.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QColor secondary() {
    return {255, 255, 255, 150};
}

QLabel* label(const QString& value, double size, QFont::Weight weight, const QColor& color, QWidget* parent,
              bool wrap) {
    auto* shown = new QLabel(parent);
    // The default format guesses whether a string is rich text, so markup inside a plugin's string
    // would be rendered. As plain text it is shown as written.
    shown->setTextFormat(Qt::PlainText);
    shown->setText(value);
    shown->setWordWrap(wrap);
    return styled(shown, size, weight, color);
}

ElidedLabel* fitted(const QString& value, double size, QFont::Weight weight, const QColor& color,
                    QWidget* parent, int lines) {
    return styled(new ElidedLabel(value, lines, parent), size, weight, color);
}

// --- pictures and surfaces -------------------------------------------------------------

Picture::Picture(QSize box, QWidget* parent) : QWidget(parent), box_(box) {
    setFixedSize(box);
    // Hidden until setBytes() has something to paint, so an absent picture takes no room in its
    // row.
    setHidden(true);
}

// The bytes are remembered before decoding, so a picture that failed to decode is not tried again
// on the next fill either. Only different bytes reach the decoder.
void Picture::setBytes(const std::optional<zand::Bytes>& bytes) {
    if (bytes == bytes_)
        return;
    bytes_ = bytes;
    image_ = QImage();
    if (bytes_) {
        // Scaled once here rather than on each paint. The aspect ratio is kept and small pictures
        // are enlarged too: in a box of 58 × 66, 256 × 128 becomes 58 × 29 and 16 × 16 becomes 58
        // × 58.
        if (const auto decoded = PluginArtwork::image(*bytes_))
            image_ = decoded->scaled(box_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setHidden(image_.isNull());
    update();
}

void Picture::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is centred in the box: one of 58 × 29 in a box of 58 × 66 starts at y = (66 -
    // 29) / 2 = 18.5.
    const QSizeF size = QSizeF(image_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                      image_);
}

Surface::Surface(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill_);
}

SymbolButton::SymbolButton(QString symbol, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button is dimmed to 0.35 whether or not the mouse is over it; an enabled one goes
    // from 0.8 to full strength under the mouse.
    painter.setOpacity(isEnabled() ? (underMouse() ? 1.0 : 0.8) : 0.35);
    PanelSymbols::paint(painter, symbol_, QRectF(rect()).adjusted(3, 3, -3, -3), Qt::white);
}

// --- action buttons --------------------------------------------------------------------

namespace {
constexpr double kActionPadding = 12;
constexpr double kActionSymbol = 14;
constexpr double kActionGap = 7;
} // namespace

// The button's own text stays unset: paintEvent() draws symbol and label itself, which is why
// setAction() has to give the accessible name. The object name takes the action's id only here, so
// a button must not be given an action with another id later; ActionsRow keeps to that by matching
// on the id.
ActionButton::ActionButton(const zand::PluginAction& action, QWidget* parent) : QPushButton(parent) {
    setFixedHeight(fontMetrics().height() + 18);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("pluginAction:") + PluginCardParts::text(action.id));
    setAction(action);
}

void ActionButton::setAction(const zand::PluginAction& action) {
    // Stored even when nothing visible changed: ActionsRow finds buttons by action().id, and other
    // parts of the action, such as its confirmation, may have changed without the label doing so.
    action_ = action;
    const QString symbol = action.symbol ? PluginCardParts::text(*action.symbol) : QString();
    const QString label = PluginCardParts::text(action.label);
    if (symbol != symbol_ || label != label_) {
        symbol_ = symbol;
        label_ = label;
        update();
    }
    setEnabled(action.enabled);
    if (accessibleName() != label_)
        setAccessibleName(label_);
}

// The width at which the label is not cut. A label 40.2 pixels wide with a symbol gives 21 + 41 +
// 24 = 86. Rounding the label up leaves a whole number, so the floor in ActionsRow::fill() takes
// nothing off a width that comes back unchanged.
double ActionButton::naturalWidth() const {
    return symbolRoom() + std::ceil(QFontMetricsF(font()).horizontalAdvance(label_)) + 2 * kActionPadding;
}

// Symbol plus gap, or 0 when there is no symbol or PanelSymbols does not have it. naturalWidth()
// and paintEvent() both go through here, so measured and painted widths agree and an unknown name
// leaves no hole before the label.
double ActionButton::symbolRoom() const {
    return !symbol_.isEmpty() && PanelSymbols::has(symbol_) ? kActionSymbol + kActionGap : 0;
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    QPainterPath shape;
    // Half a pixel inwards, so the outline, one pixel wide, lies within the widget instead of
    // being cut in half at its edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, QColor(255, 255, 255, isDown() ? 40 : 14));
    painter.setPen(QPen(QColor(255, 255, 255, 33), 1));
    painter.drawPath(shape);
    const QFontMetricsF metrics(font());
    // The label gets what padding and symbol leave: at a width of 80 with a symbol, 80 - 24 - 21 =
    // 35 pixels. The lower bound of 0 covers a button narrower than its own padding.
    const QString shown = metrics.elidedText(label_, Qt::ElideRight,
                                             std::max(0.0, width() - 2 * kActionPadding - symbolRoom()));
    const double total = symbolRoom() + metrics.horizontalAdvance(shown);
    // Symbol and label are centred as one block. If the shown label takes 30 of those 80 pixels,
    // the block is 51 wide, the symbol starts at 14.5 and the label at 35.5.
    double x = (width() - total) / 2.0;
    if (symbolRoom() > 0) {
        PanelSymbols::paint(painter, symbol_,
                            QRectF(x, (height() - kActionSymbol) / 2.0, kActionSymbol, kActionSymbol),
                            Qt::white);
        x += kActionSymbol + kActionGap;
    }
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

QScrollArea* scrollArea(QWidget* content, QWidget* parent, Qt::ScrollBarPolicy vertical,
                        Qt::ScrollBarPolicy horizontal) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so texts inside wrap to the visible width instead
    // of keeping their preferred one.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(vertical);
    scroll->setHorizontalScrollBarPolicy(horizontal);
    scroll->setAttribute(Qt::WA_NoSystemBackground);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The scroll area becomes the content's parent and deletes it with itself, so callers can make
    // the content without a parent.
    scroll->setWidget(content);
    return scroll;
}

// --- the adaptive grid -----------------------------------------------------------------

AdaptiveGrid::AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent)
    : QWidget(parent), minimumColumn_(minimumColumn), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The grid has no QLayout of its own, so an enclosing layout asks for a height by width only
    // because of this flag. Without it the grid would get the height of its size hint at whatever
    // width it has.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AdaptiveGrid::add(QWidget* cell) {
    cell->setParent(this);
    cells_.push_back(cell);
    // Placed at once where it goes (a grid already laid out may have no resize to come).
    if (width() > 0)
        place(width(), true);
    updateGeometry();
}

// The cell leaves the bookkeeping only: it is still a child of the grid, neither hidden nor
// deleted, and whoever reads `leaving` has to deal with it. The other cells need no new placing,
// as no position depends on the last cell; only the total height can shrink.
void AdaptiveGrid::removeLast(QList<QWidget*>& leaving) {
    if (cells_.empty())
        return;
    leaving.append(cells_.back());
    cells_.pop_back();
    updateGeometry();
}

QSize AdaptiveGrid::sizeHint() const {
    // Two columns; the height follows the width it gets.
    const int columns = 2;
    // The last column has no spacing after it: with a minimum of 95 and a spacing of 8 this is 2 ×
    // 103 - 8 = 198.
    const int width = columns * (minimumColumn_ + spacing_) - spacing_;
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSizeHint() const {
    return {minimumColumn_, heightForWidth(minimumColumn_)};
}

void AdaptiveGrid::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

bool AdaptiveGrid::event(QEvent* event) {
    // A cell whose text changed asks for another height: the grid places its cells again
    // and asks its own layout for the height they now take.
    if (event->type() == QEvent::LayoutRequest) {
        if (width() > 0)
            place(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

// n columns need n × minimum + (n - 1) × spacing, so adding one spacing to the width makes it a
// plain division. With 95 and 8, a width of 301 gives 309 / 103 = 3 columns, while 300 gives 2. A
// grid narrower than one column still gets one, which also keeps place() from dividing by zero.
int AdaptiveGrid::columnsFor(int width) const {
    return std::max(1, (width + spacing_) / (minimumColumn_ + spacing_));
}

// Returns the height the cells take at `width`, and moves them only when `apply` is set. Measuring
// and placing share this arithmetic, so the height reported to a layout is the one the cells then
// use.
int AdaptiveGrid::place(int width, bool apply) const {
    if (cells_.empty())
        return 0;
    // As many columns as fit, whatever the number of cells: a lone cell keeps a
    // column's width.
    const int columns = columnsFor(width);
    // The columns share the whole width: at 300 with two columns and a spacing of 8, each gets
    // (300 - 8) / 2 = 146. Pixels left over by the division stay free at the right.
    const int column = std::max(1, (width - spacing_ * (columns - 1)) / columns);
    const auto height = [](const QWidget* cell, int w) {
        return cell->hasHeightForWidth() ? cell->heightForWidth(w) : cell->sizeHint().height();
    };
    int top = 0;
    for (std::size_t first = 0; first < cells_.size(); first += static_cast<std::size_t>(columns)) {
        const std::size_t end = std::min(cells_.size(), first + static_cast<std::size_t>(columns));
        int row = 0;
        for (std::size_t i = first; i < end; ++i)
            row = std::max(row, height(cells_[i], column));
        // Each cell keeps its own height at the top of the row; the tallest one only decides where
        // the next row starts.
        if (apply)
            for (std::size_t i = first; i < end; ++i)
                cells_[i]->setGeometry(static_cast<int>(i - first) * (column + spacing_), top, column,
                                       height(cells_[i], column));
        top += row + spacing_;
    }
    // Every row added a spacing below itself, and the last one is taken off again: rows of 40 and
    // 30 with a spacing of 8 give 78. The early return for an empty grid keeps this from going
    // negative.
    return top - spacing_;
}

// --- sections --------------------------------------------------------------------------

SectionTile::SectionTile(const zand::PluginSection& section, QWidget* parent)
    : Surface(QColor(255, 255, 255, 14), 12, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    picture_ = new Picture(QSize(58, 66), this);
    row->addWidget(picture_);
    auto* words = new QVBoxLayout;
    words->setSpacing(5);
    title_ = fitted(QString(), 12, QFont::DemiBold, Qt::white, this, 0);
    words->addWidget(title_);
    detail_ = fitted(QString(), 10, QFont::Normal, secondary(), this, 0);
    words->addWidget(detail_);
    row->addLayout(words, 1);
    setSection(section);
}

// Also the constructor's last step, so it needs all three children to exist. Without a picture
// that decodes, picture_ hides itself and the words take the whole row.
void SectionTile::setSection(const zand::PluginSection& section) {
    picture_->setBytes(section.imagePNG);
    title_->setFullText(text(section.title));
    detail_->setFullText(text(section.detail));
}

SectionGrid::SectionGrid(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(7);
    auto* grid = new QWidget;
    cells_ = new QGridLayout(grid);
    cells_->setContentsMargins(10, 10, 10, 10);
    cells_->setSpacing(10);
    back_ = new Surface(QColor(0, 0, 0, 89), 12, this);
    auto* inside = new QVBoxLayout(back_);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(scrollArea(grid, back_, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff));
    rows->addWidget(back_);
    caption_ = fitted(QString(), 10, QFont::Normal, secondary(), this, 1);
    rows->addWidget(caption_);
}

// The layout is redone only when the number of tiles or columns changed; otherwise the tiles just
// get their new contents. `columns` must be at least 1, as positions are found by dividing by it.
void SectionGrid::fill(const std::vector<zand::PluginSection>& sections, int columns, int height,
                       const QString& caption, QList<QWidget*>& leaving) {
    back_->setFixedHeight(height);
    caption_->setFullText(caption);
    if (tiles_.size() != sections.size() || columns_ != columns) {
        // The tiles that stay keep their places in the order; the grid is laid out anew.
        for (SectionTile* tile : tiles_)
            cells_->removeWidget(tile);
        while (tiles_.size() > sections.size()) {
            leaving.append(tiles_.back());
            tiles_.pop_back();
        }
        while (tiles_.size() < sections.size())
            tiles_.push_back(new SectionTile(sections[tiles_.size()], cells_->parentWidget()));
        // A grid layout does not forget a row's stretch when its items leave. Going from 5 to 8
        // tiles in two columns, the old stretch on row 3 would otherwise pull on a row that now
        // holds tiles.
        for (int row = 0; row < cells_->rowCount(); ++row)
            cells_->setRowStretch(row, 0);
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            cells_->addWidget(tiles_[i], int(i) / columns, int(i) % columns, Qt::AlignTop);
        // The first row below the tiles takes the spare height and keeps them at the top: 5 tiles
        // in two columns fill rows 0 to 2, and (5 + 1) / 2 = 3 stretches.
        cells_->setRowStretch((int(tiles_.size()) + columns - 1) / columns, 1);
        columns_ = columns;
    }
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setSection(sections[i]);
}

// --- the header row --------------------------------------------------------------------

HeaderRow::HeaderRow(std::function<void()> openSettings, QWidget* parent) : QWidget(parent) {
    setFixedHeight(34);
    auto* items = new QHBoxLayout(this);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);
    picture_ = new Picture(QSize(34, 34), this);
    picture_->setObjectName(QStringLiteral("pluginIcon"));
    items->addWidget(picture_);
    title_ = new ElidedLabel(QString(), this);
    title_->setObjectName(QStringLiteral("pluginTitle"));
    QFont font = title_->font();
    font.setPointSizeF(15);
    font.setBold(true);
    title_->setFont(font);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    title_->setPalette(palette);
    items->addWidget(title_, 1);
    items->addSpacing(8);
    gear_ = new SymbolButton(QStringLiteral("gearshape"), this);
    gear_->setObjectName(QStringLiteral("pluginSettings"));
    gear_->setToolTip(QStringLiteral("Plugin Settings"));
    gear_->setAccessibleName(QStringLiteral("Plugin Settings"));
    QObject::connect(gear_, &QToolButton::clicked, this, std::move(openSettings));
    items->addWidget(gear_);
}

void HeaderRow::fill(const Content& content, QList<QWidget*>& leaving) {
    auto* items = static_cast<QHBoxLayout*>(layout());
    // The manifest's icon, else the dashboard's picture when it decodes.
    if (icon_ != nullptr && (!content.manifestIcon || icon_->icon() != *content.manifestIcon))
        takeOut(icon_, items, leaving);
    // Makes the first icon and also the replacement for a changed one, whose old view was taken
    // out just above. This relies on takeOut() having cleared icon_.
    if (content.manifestIcon && icon_ == nullptr) {
        icon_ = new zand::PluginIconView(*content.manifestIcon, 34, this);
        icon_->setObjectName(QStringLiteral("pluginIcon"));
        icon_->setFixedSize(34, 34);
        items->insertWidget(0, icon_);
    }
    // With a manifest icon the picture gets no bytes and hides itself, so the two never show side
    // by side.
    picture_->setBytes(content.manifestIcon ? std::nullopt : content.picture);
    title_->setFullText(content.title);
    if (!content.badge)
        takeOut(badge_, items, leaving);
    else if (badge_ == nullptr) {
        badge_ = label(*content.badge, 10, QFont::DemiBold, Qt::white, this, false);
        badge_->setObjectName(QStringLiteral("pluginBadge"));
        badge_->setContentsMargins(10, 5, 10, 5);
        badge_->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(10,132,255,36); border-radius: 10px; }"));
        // Placed by looking up the gear, because the index shifts with the icon view at the front
        // of the row.
        items->insertWidget(items->indexOf(gear_), badge_);
    } else {
        setText(badge_, *content.badge);
    }
    gear_->setEnabled(content.settingsEnabled);
}

// --- the summary column ----------------------------------------------------------------

SummaryColumn::SummaryColumn(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    // At most three lines; the whole status is the tooltip.
    status_ = fitted(QString(), 12, QFont::DemiBold, Qt::white, content, 3);
    status_->setObjectName(QStringLiteral("pluginStatus"));
    rows_->addWidget(status_);
    // Fields in adaptive columns of at least 95 pixels, metrics of at least 70; a cell
    // takes its column's whole width and wraps its texts to it, never cutting them.
    fields_ = new AdaptiveGrid(95, 8, content);
    fields_->setObjectName(QStringLiteral("pluginFields"));
    rows_->addWidget(fields_);
    // Takes the spare height below the rows and must stay the last item: fill() inserts section
    // tiles at count() - 1, just before it.
    rows_->addStretch(1);
    setWidget(content);
}

void SummaryColumn::fill(const zand::PluginSnapshot& snapshot, QList<QWidget*>& leaving) {
    QWidget* content = widget();
    status_->setFullText(text(snapshot.status));
    if (!snapshot.progress) {
        takeOut(percent_, rows_, leaving);
        takeOut(bar_, rows_, leaving);
    } else {
        // percent_ stands for both widgets, which are made and taken out together. The fixed
        // positions hold because the status is always row 0: the percentage goes to 1 and the bar
        // to 2, pushing the fields down.
        if (percent_ == nullptr) {
            percent_ = label(QString(), 30, QFont::DemiBold, Qt::white, content, false);
            percent_->setObjectName(QStringLiteral("pluginPercent"));
            rows_->insertWidget(1, percent_);
            bar_ = new QProgressBar(content);
            // The bar counts tenths of a percent, finer than the label above it.
            bar_->setRange(0, 1000);
            bar_->setTextVisible(false);
            bar_->setFixedHeight(6);
            rows_->insertWidget(2, bar_);
        }
        // The label rounds down, so 100% appears only once it is reached: at 99.9 the label says
        // 99% while the bar stands at 999 of 1000.
        setText(percent_, QString::number(static_cast<long long>(std::floor(*snapshot.progress))) +
                              QStringLiteral("%"));
        bar_->setValue(int(std::lround(*snapshot.progress * 10)));
    }
    fitCount<FieldCell>(*fields_, snapshot.fields.size(), leaving, [&] { return new FieldCell(fields_); });
    for (std::size_t i = 0; i < snapshot.fields.size(); ++i)
        static_cast<FieldCell*>(fields_->cells()[i])->fill(snapshot.fields[i]);
    // Missing metrics remove the grid; a list that is present but empty keeps it with no cells. A
    // new grid goes right after the fields, whose row depends on whether progress is shown.
    if (!snapshot.metrics) {
        takeOut(metrics_, rows_, leaving);
    } else {
        if (metrics_ == nullptr) {
            metrics_ = new AdaptiveGrid(70, 8, content);
            metrics_->setObjectName(QStringLiteral("pluginMetrics"));
            rows_->insertWidget(rows_->indexOf(fields_) + 1, metrics_);
        }
        fitCount<MetricTile>(*metrics_, snapshot.metrics->size(), leaving,
                             [&] { return new MetricTile(metrics_); });
        for (std::size_t i = 0; i < snapshot.metrics->size(); ++i)
            static_cast<MetricTile*>(metrics_->cells()[i])->fill((*snapshot.metrics)[i]);
    }
    // A named empty list, so that `sections` can refer to either list without copying and never to
    // a temporary. Sections are left out of this column when the snapshot has panels.
    const std::vector<zand::PluginSection> none;
    const std::vector<zand::PluginSection>& sections =
        !snapshot.panels && snapshot.sections ? *snapshot.sections : none;
    while (sections_.size() > sections.size()) {
        QWidget* gone = sections_.back();
        sections_.pop_back();
        takeOut(gone, rows_, leaving);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i < sections_.size()) {
            sections_[i]->setSection(sections[i]);
            continue;
        }
        auto* tile = new SectionTile(sections[i], content);
        // Before the closing stretch.
        rows_->insertWidget(rows_->count() - 1, tile);
        sections_.push_back(tile);
    }
}

// --- the actions row -------------------------------------------------------------------

ActionsRow::ActionsRow(Press press, QWidget* parent) : QScrollArea(parent), press_(std::move(press)) {
    setObjectName(QStringLiteral("pluginActions"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* items = new QHBoxLayout(content_);
    items->setContentsMargins(0, 2, 0, 2);
    items->setSpacing(8);
    items->addStretch(1);
    setWidget(content_);
}

// Buttons are matched by id, so one that is focused or held down when new actions arrive remains
// the same widget. Buttons without a matching action leave, and the layout is touched only if the
// count, the order or a button changed.
void ActionsRow::fill(const std::vector<zand::PluginAction>& actions, const std::optional<QSizeF>& stageSize,
                      QList<QWidget*>& leaving) {
    auto* items = static_cast<QHBoxLayout*>(content_->layout());
    std::vector<ActionButton*> next;
    bool moved = buttons_.size() != actions.size();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const zand::PluginAction& action = actions[i];
        auto same = std::find_if(buttons_.begin(), buttons_.end(), [&](ActionButton* b) {
            return b != nullptr && b->action().id == action.id;
        });
        ActionButton* button = nullptr;
        if (same != buttons_.end()) {
            // The slot is emptied when its button is taken, so no button serves two actions, even
            // if an id occurs twice. Whatever is not null after the loop has no action any more.
            button = std::exchange(*same, nullptr);
            // A kept button at another index also calls for a new order: going from a, b to b, a
            // changes neither the count nor the set of buttons.
            moved = moved || same - buttons_.begin() != std::ptrdiff_t(i);
            button->setAction(action);
        } else {
            button = new ActionButton(action, content_);
            // The same press from the mouse or the keyboard; a confirmation asks first.
            QObject::connect(button, &QPushButton::clicked, this, [this, button] { press_(*button); });
            moved = true;
        }
        next.push_back(button);
    }
    for (ActionButton* gone : buttons_)
        if (gone != nullptr)
            takeOut(gone, items, leaving);
    buttons_ = std::move(next);
    if (moved) {
        // All buttons are taken out before they go back in at 0, 1, 2 and so on, which gives the
        // new order and leaves the closing stretch behind them.
        for (ActionButton* button : buttons_)
            items->removeWidget(button);
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            items->insertWidget(int(i), buttons_[i]);
    }
    std::vector<double> natural;
    for (ActionButton* button : buttons_)
        natural.push_back(button->naturalWidth());
    const std::vector<double> widths = PluginStageRules::actionButtonWidths(stageSize, natural);
    // Expects one width for each button, in the same order. Rounding down keeps the sum of the
    // buttons from exceeding the sum of the widths given.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFixedWidth(static_cast<int>(std::floor(widths[i])));
    // Neither scroll bar is ever shown, so the content's height is all the row needs.
    setFixedHeight(content_->sizeHint().height());
}

// --- the question of an action -------------------------------------------------------

ActionQuestion::ActionQuestion(std::function<void()> cancel, std::function<void()> send, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pluginActionQuestion"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(8);
    sentence_ = label(QString(), 12, QFont::Normal, Qt::white, this);
    sentence_->setObjectName(QStringLiteral("pluginActionConfirmation"));
    rows->addWidget(sentence_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelAction"));
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("sendAction"));
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(send_);
    rows->addLayout(buttons);
    // Both buttons only call back: the question does not close itself or send anything, so what
    // follows a press is up to the owner.
    QObject::connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
    QObject::connect(send_, &QPushButton::clicked, this, [send = std::move(send)] { send(); });
}

void ActionQuestion::setAction(const zand::PluginAction& action) {
    // The label stands in only when the action has no confirmation at all; one that is present but
    // empty is used as it is.
    const QString sentence = text(action.confirmation.value_or(action.label));
    setText(sentence_, sentence);
    const QString title = text(action.label);
    // Compares the accessible texts, which hold the strings as given, because the button's visible
    // text has passed through controlText() and may differ from the label.
    if (send_->accessibleName() == title && cancel_->accessibleDescription() == sentence)
        return;
    send_->setText(zand::controlText(title));
    send_->setAccessibleName(title);
    // A screen reader that lands on either button reads the question it answers.
    cancel_->setAccessibleDescription(sentence);
    send_->setAccessibleDescription(sentence);
}

// --- the stopped state -----------------------------------------------------------------

StoppedState::StoppedState(std::function<void()> restart, QWidget* parent)
    : QWidget(parent), restart_(std::move(restart)) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(12);
    status_ = fitted(QString(), 12, QFont::Normal, secondary(), this, 0);
    status_->setObjectName(QStringLiteral("pluginStoppedText"));
    rows_->addWidget(status_);
    rows_->addStretch(1);
}

// The sentence and the offer of a restart both follow from the same status, so they cannot
// disagree. Details and button come and go around the status in row 0 and the closing stretch.
void StoppedState::fill(const std::optional<QString>& status, const std::optional<QString>& details,
                        QList<QWidget*>& leaving) {
    status_->setFullText(PluginStageRules::stoppedText(status));
    if (!details) {
        takeOut(details_, rows_, leaving);
    } else if (details_ == nullptr) {
        details_ = label(*details, 11, QFont::Normal, secondary(), this);
        details_->setObjectName(QStringLiteral("pluginStoppedDetails"));
        // Lets the user select the details with the mouse, for instance to copy them.
        details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows_->insertWidget(1, details_);
    } else {
        setText(details_, *details);
    }
    if (!PluginStageRules::offersRestart(status)) {
        takeOut(restartButton_, rows_, leaving);
    } else if (restartButton_ == nullptr) {
        restartButton_ = new QPushButton(QStringLiteral("Restart"), this);
        restartButton_->setObjectName(QStringLiteral("pluginRestart"));
        QObject::connect(restartButton_, &QPushButton::clicked, this, [this] { restart_(); });
        // Before the closing stretch.
        rows_->insertWidget(rows_->count() - 1, restartButton_, 0, Qt::AlignLeft);
    }
}

} // namespace kyrozand::PluginCardParts
