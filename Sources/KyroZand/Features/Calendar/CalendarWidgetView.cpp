/*
 * Shows the agenda of one day under a header that pages between days. The manager holds the
 * displayed day and its events: buttons call the manager, and its `changed` signal runs `rebuild`.
 * That updates the header, picks one of five pages and refills the list only if the rows differ.
 * `fillRows` starts the list anew and `addRows` extends it as scrolling nears the end. `content_`
 * serves as the page index, so the constructor must add the pages in the order of that enum.
 */
#include "Features/Calendar/CalendarWidgetView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarText.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ColorText.h"
#include "Support/LocaleDates.h"

namespace kyrozand {

namespace {

QColor white(double opacity) {
    // Turns an opacity from 0 to 1 into an alpha from 0 to 255, rounded: 0.55 gives 140.25 and so
    // 140.
    return QColor(255, 255, 255, int(std::lround(opacity * 255)));
}

// The platform's secondary text on the panel's dark surface.
const QColor kSecondary = white(0.55);

// Paging and the way back to today settle within a short spring.
constexpr int kSpringMilliseconds = 300;

QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    // By default a QLabel guesses whether its text is markup; this shows it exactly as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A round button with a symbol: the day pager's previous and next.
class PagerButton final : public QAbstractButton {
public:
    PagerButton(QString symbol, const QString& help, QWidget* parent)
        : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setToolTip(help);
        setAccessibleName(help);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(isDown() ? 0.18 : 0.1));
        p.drawEllipse(QRectF(rect()));
        PanelSymbols::paint(p, symbol_, QRectF(6, 6, 10, 10), white(0.8));
    }
    bool hitButton(const QPoint& pos) const override {
        // Only the drawn circle takes clicks. In the 22 by 22 square a corner lies about 15.6 from
        // the centre, beyond the radius of 11.
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= width() / 2.0;
    }

private:
    QString symbol_;
};

// One agenda row: colour bar, title with the all-day badge, source, time range and
// location; brighter with an arrow while the pointer is over it.
class CalendarEventRow final : public QAbstractButton {
public:
    CalendarEventRow(AgendaEntry entry, const QTimeZone& zone, QWidget* parent)
        : QAbstractButton(parent), entry_(std::move(entry)), zone_(zone) {
        setObjectName(QStringLiteral("calendarEventRow"));
        setProperty("rowID", entry_.id);
        setCursor(Qt::PointingHandCursor);
        setToolTip(entry_.nativeID ? QStringLiteral("Open in Calendar") : QStringLiteral("Open event"));
        setAccessibleName(entry_.title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Must be set before the description and `rowHeight` below, which both depend on whether
        // there is a location to show.
        location_ = CalendarText::trimmedLocation(entry_.location);
        // What the row shows under its title, in its order and words, for a reader to say
        // after the name.
        QStringList shown;
        if (entry_.isAllDay)
            shown << QStringLiteral("All-day");
        if (!entry_.source.isEmpty())
            shown << entry_.source;
        if (!entry_.isAllDay)
            shown << CalendarText::timeRange(entry_.start, entry_.end, zone_);
        if (location_)
            shown << *location_;
        setAccessibleDescription(shown.join(QStringLiteral(", ")));
        hover_.setDuration(120);
        hover_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&hover_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        setFixedHeight(rowHeight());
    }

    [[nodiscard]] const AgendaEntry& entry() const { return entry_; }

protected:
    void enterEvent(QEnterEvent*) override { animateHover(1); }
    void leaveEvent(QEvent*) override { animateHover(0); }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!entry_.meetURL)
            return;
        // Shown without a loop of its own: a calendar change rebuilds the rows while it is
        // open, and would take a menu on the stack under that loop with its row.
        auto* menu = new QMenu(this);
        // Closing the menu deletes it. If the row is deleted first, the menu goes with it as its
        // child.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QUrl link = *entry_.meetURL;
        menu->addAction(QStringLiteral("Join Google Meet"), this,
                        [link] { QDesktopServices::openUrl(link); });
        menu->popup(event->globalPos());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Until the first hover the animation has no start or end and its value is invalid;
        // `hovered_`, still 0, stands in.
        const double hover = hover_.currentValue().isValid() ? hover_.currentValue().toDouble() : hovered_;
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(card, white(0.05 + 0.05 * hover));

        const QColor color = colorFromHex(entry_.colorHex);
        const double barTop = (height() - 30) / 2.0;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(9, barTop, 4, 30), 2, 2);
        p.fillPath(bar, color);

        const double left = 9 + 4 + 9;
        // The arrow takes 11 and the gap before it 9. In a row 300 wide the text has 300 - 22 - 9
        // = 269, and 249 as soon as the hover begins; the room changes in one step while the arrow
        // fades in.
        const double arrowRoom = hover > 0 ? 20 : 0;
        const double textWidth = std::max(0.0, width() - left - 9 - arrowRoom);
        double y = 6;

        const QFont titleFont = panelFont(12, QFont::Medium);
        const QFontMetricsF titleMetrics(titleFont);
        const QFont badgeFont = panelFont(9, QFont::DemiBold);
        const QFontMetricsF badgeMetrics(badgeFont);
        const double badgeWidth =
            entry_.isAllDay ? badgeMetrics.horizontalAdvance(QStringLiteral("All-day")) + 10 : 0;
        // Room for the badge and a gap of 6 is taken off before the title is shortened, so a long
        // title gets an ellipsis and the badge always follows it.
        const double titleRoom = std::max(0.0, textWidth - (entry_.isAllDay ? badgeWidth + 6 : 0));
        const QString title = titleMetrics.elidedText(entry_.title, Qt::ElideRight, titleRoom);
        p.setFont(titleFont);
        p.setPen(Qt::white);
        const double titleWidth = titleMetrics.horizontalAdvance(title);
        p.drawText(QRectF(left, y, titleWidth + 1, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
        if (entry_.isAllDay) {
            // Centred on the title line: with a title 16 high and badge text 12 high, the offset
            // is (16 - 12 - 4) / 2 = 0 and the badge is 16 high.
            const QRectF badge(left + titleWidth + 6,
                               y + (titleMetrics.height() - badgeMetrics.height() - 4) / 2, badgeWidth,
                               badgeMetrics.height() + 4);
            QPainterPath capsule;
            capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
            QColor fill = color;
            fill.setAlphaF(0.25);
            p.fillPath(capsule, fill);
            p.setFont(badgeFont);
            p.setPen(color);
            p.drawText(badge, Qt::AlignCenter, QStringLiteral("All-day"));
        }
        y += titleMetrics.height() + 2;

        const QFont sourceFont = panelFont(9);
        const QFontMetricsF sourceMetrics(sourceFont);
        p.setFont(sourceFont);
        p.setPen(kSecondary);
        p.drawText(QRectF(left, y, textWidth, sourceMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sourceMetrics.elidedText(entry_.source, Qt::ElideRight, textWidth));
        // An empty source still takes its line. `rowHeight` counts it as well, so the lines below
        // keep their places.
        y += sourceMetrics.height() + 2;

        if (!entry_.isAllDay) {
            const QFont timeFont = panelFont(11);
            const QFontMetricsF timeMetrics(timeFont);
            p.setFont(timeFont);
            p.setPen(white(0.55));
            const QString range = CalendarText::timeRange(entry_.start, entry_.end, zone_);
            p.drawText(QRectF(left, y, textWidth, timeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       timeMetrics.elidedText(range, Qt::ElideRight, textWidth));
            y += timeMetrics.height() + 2;
        }
        if (location_) {
            const QFont placeFont = panelFont(10);
            const QFontMetricsF placeMetrics(placeFont);
            PanelSymbols::paint(p, QStringLiteral("mappin.and.ellipse"),
                                QRectF(left, y + (placeMetrics.height() - 8) / 2, 8, 8), white(0.4));
            p.setFont(placeFont);
            p.setPen(white(0.4));
            // The pin is 8 wide with a gap of 3 after it, so the text starts 11 further right and
            // has 11 less room.
            const double placeWidth = std::max(0.0, textWidth - 11);
            p.drawText(QRectF(left + 11, y, placeWidth, placeMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       placeMetrics.elidedText(*location_, Qt::ElideRight, placeWidth));
        }
        if (hover > 0) {
            QColor arrow = white(0.45);
            // Replaces the colour's alpha, so the arrow fades with the hover: halfway in, its
            // opacity is 0.225.
            arrow.setAlphaF(0.45 * hover);
            PanelSymbols::paint(p, QStringLiteral("arrow.up.forward.app"),
                                QRectF(width() - 9 - 11, (height() - 11) / 2.0, 11, 11), arrow);
        }
    }

private:
    [[nodiscard]] int rowHeight() const {
        // Must add up the same lines and gaps as `paintEvent`, since the height is fixed and text
        // beyond it would be cut off. With line heights of 15, 11, 14 and 12, a timed row with a
        // location needs 6 + 15 + 2 + 11 + 16 + 14 + 6 = 70. The same all-day row without a
        // location comes to 40 and is raised to 42.
        double height = 6 + QFontMetricsF(panelFont(12, QFont::Medium)).height() + 2 +
                        QFontMetricsF(panelFont(9)).height();
        if (!entry_.isAllDay)
            height += 2 + QFontMetricsF(panelFont(11)).height();
        if (location_)
            height += 2 + QFontMetricsF(panelFont(10)).height();
        return int(std::ceil(std::max(height + 6, 42.0)));
    }

    void animateHover(double to) {
        // Starts from what is on screen, so a pointer that leaves at 0.6 fades from 0.6 to 0
        // without a jump. It is read before the new start and end values replace the old ones.
        const double from = hover_.currentValue().isValid() ? hover_.currentValue().toDouble() : hovered_;
        hovered_ = to;
        hover_.stop();
        hover_.setStartValue(from);
        hover_.setEndValue(to);
        hover_.start();
    }

    AgendaEntry entry_;
    QTimeZone zone_;
    std::optional<QString> location_;
    double hovered_ = 0;
    QVariantAnimation hover_;
};

// The way back to today: a capsule that comes in and goes out scaling from 0.9 about its
// centre as it fades, so paging away from today and back does not make the header jump.
class TodayButton final : public QPushButton {
public:
    explicit TodayButton(QWidget* parent) : QPushButton(QStringLiteral("Today"), parent) {
        setObjectName(QStringLiteral("calendarToday"));
        setCursor(Qt::PointingHandCursor);
        setFont(panelFont(10, QFont::Medium));
        setFlat(true);
        setProperty("shown", 0.0);
        appearance_.setDuration(kSpringMilliseconds);
        appearance_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&appearance_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setShown(value.toDouble()); });
        connect(&appearance_, &QVariantAnimation::finished, this, [this] {
            // Both directions finish here, but only the way out hides the button; until then it
            // has to stay visible for the fade to be seen.
            if (!wanted_)
                hide();
        });
    }

    // Comes in or goes out; `animated` false jumps to the end (the first layout).
    void setWanted(bool wanted, bool animated) {
        // `rebuild` calls this on every change, so repeating the same wish must not restart the
        // animation. The exception is a call without animation while one is running: that has to
        // jump to the end.
        if (wanted == wanted_ && (animated || appearance_.state() != QAbstractAnimation::Running))
            return;
        wanted_ = wanted;
        // Stopping midway does not emit `finished`, so reversing the direction cannot trigger the
        // hiding above.
        appearance_.stop();
        if (!animated) {
            setShown(wanted ? 1 : 0);
            setVisible(wanted);
            return;
        }
        if (wanted)
            show();
        // Begins at the current value, so a reversal halfway continues from there.
        appearance_.setStartValue(shown_);
        appearance_.setEndValue(wanted ? 1.0 : 0.0);
        appearance_.start();
    }

    [[nodiscard]] QSize sizeHint() const override {
        // Leaves 8 pixels on either side of the text and 4 above and below it. The capsule is
        // painted by this class, so the style's own button margins play no part.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(shown_);
        const QPointF centre = QRectF(rect()).center();
        const double scale = 0.9 + 0.1 * shown_;
        // Moves the origin to the centre, scales and moves it back, so the capsule shrinks evenly
        // on all sides: at a `shown_` of 0.5 the scale is 0.95.
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        const QRectF capsule = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(white(isDown() ? 0.22 : 0.12));
        p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(capsule, Qt::AlignCenter, text());
    }

private:
    // Readable as the "shown" property: 0 gone, 1 fully in.
    void setShown(double shown) {
        shown_ = shown;
        setProperty("shown", shown);
        update();
    }

    bool wanted_ = false;
    double shown_ = 0;
    QVariantAnimation appearance_;
};

// The quiet state: the calendar symbol over "No events".
class EmptyState final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = panelFont(12, QFont::Medium);
        const QFontMetricsF metrics(font);
        // Symbol, gap and text are centred as one block. In a height of 200 with text 16 high the
        // block is 48, so the symbol starts at 76 and the text 32 below it, at 108.
        const double total = 26 + 6 + metrics.height();
        const double top = (height() - total) / 2;
        PanelSymbols::paint(p, QStringLiteral("calendar"), QRectF((width() - 26) / 2.0, top, 26, 26),
                            white(0.3));
        p.setFont(font);
        p.setPen(white(0.55));
        p.drawText(QRectF(0, top + 32, width(), metrics.height()), Qt::AlignCenter,
                   QStringLiteral("No events"));
    }
};

} // namespace

CalendarWidgetView::CalendarWidgetView(CalendarManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("calendarWidget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    weekday_ = plainLabel(this, panelFont(13, QFont::DemiBold), Qt::white);
    date_ = plainLabel(this, panelFont(11), white(0.55));
    titles->addWidget(weekday_);
    titles->addWidget(date_);
    header->addLayout(titles);
    header->addStretch(1);
    today_ = new TodayButton(this);
    // Hidden to match the button's initial `wanted_` of false; otherwise a first call with false
    // would return early and leave it visible.
    today_->hide();
    connect(today_, &QPushButton::clicked, this, [this] { manager_.goToToday(); });
    header->addWidget(today_);
    previous_ = new PagerButton(QStringLiteral("chevron.left"), QStringLiteral("Previous day"), this);
    next_ = new PagerButton(QStringLiteral("chevron.right"), QStringLiteral("Next day"), this);
    connect(previous_, &QAbstractButton::clicked, this, [this] { manager_.shiftDay(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { manager_.shiftDay(1); });
    header->addWidget(previous_);
    header->addWidget(next_);
    column->addLayout(header);

    // The pages are added in the order rows, empty, prompt, reading, unanswered, and `rebuild`
    // selects them by number. A page put in between would shift the ones after it.
    pages_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(pages_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    list_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 2);
    listLayout_->setSpacing(4);
    // This stretch stays the last item: rows are inserted before it and `fillRows` clears down to
    // it. It keeps a short list at the top.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    scroll_ = scroll;
    // Rows are made as the list nears its end: a day of a thousand events would
    // otherwise make a thousand rows (about 13 KB each with their style) that nobody
    // scrolls to.
    const auto nearEnd = [this] {
        // True once at most two viewport heights remain below the visible part. With a viewport of
        // 200 and a maximum of 1000, rows are added from a value of 600 on.
        const QScrollBar* bar = scroll_->verticalScrollBar();
        if (bar->value() + 2 * scroll_->viewport()->height() >= bar->maximum())
            addRows(kRowsAtOnce);
    };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, nearEnd);
    // Adding rows or resizing changes the range too, so a list still too short to scroll goes on
    // filling without the user's help. When the rows run out `addRows` adds nothing, the range
    // settles and this ends.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, nearEnd);
    pages_->addWidget(scroll);
    pages_->addWidget(new EmptyState(pages_));
    auto* prompt = new QWidget(pages_);
    auto* promptColumn = new QVBoxLayout(prompt);
    promptColumn->addStretch(1);
    promptText_ = plainLabel(prompt, panelFont(11), kSecondary);
    promptText_->setText(QStringLiteral("Use calendars on this computer or install a calendar module."));
    promptText_->setWordWrap(true);
    promptText_->setAlignment(Qt::AlignCenter);
    promptColumn->addWidget(promptText_);
    promptButton_ = new QPushButton(QStringLiteral("Use desktop calendars…"), prompt);
    promptButton_->setFlat(true);
    promptButton_->setFont(panelFont(11));
    promptButton_->setCursor(Qt::PointingHandCursor);
    promptButton_->setStyleSheet(QStringLiteral("QPushButton { color: rgb(10,132,255); border: none; }"));
    connect(promptButton_, &QPushButton::clicked, this, [this] {
        if (manager_.authorizationStatus() == CalendarManager::notDetermined)
            manager_.requestAccess();
    });
    promptColumn->addWidget(promptButton_, 0, Qt::AlignHCenter);
    promptColumn->addStretch(1);
    pages_->addWidget(prompt);
    // While the day's first answer is awaited nothing is claimed about it.
    pages_->addWidget(new QWidget(pages_));
    auto* unanswered = new QWidget(pages_);
    auto* unansweredColumn = new QVBoxLayout(unanswered);
    unansweredColumn->addStretch(1);
    unansweredText_ = plainLabel(unanswered, panelFont(11), kSecondary);
    unansweredText_->setText(QStringLiteral("The calendar service did not answer."));
    unansweredText_->setWordWrap(true);
    unansweredText_->setAlignment(Qt::AlignCenter);
    unansweredColumn->addWidget(unansweredText_);
    tryAgain_ = new QPushButton(QStringLiteral("Try Again"), unanswered);
    // Read out by the words it shows; what it does is its description.
    tryAgain_->setAccessibleDescription(QStringLiteral("Read the calendar again"));
    tryAgain_->setFlat(true);
    tryAgain_->setFont(panelFont(11));
    tryAgain_->setCursor(Qt::PointingHandCursor);
    tryAgain_->setStyleSheet(QStringLiteral("QPushButton { color: rgb(10,132,255); border: none; }"));
    connect(tryAgain_, &QPushButton::clicked, this, [this] { manager_.refresh(); });
    unansweredColumn->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    unansweredColumn->addStretch(1);
    pages_->addWidget(unanswered);
    column->addWidget(pages_, 1);

    connect(&manager_, &CalendarManager::changed, this, &CalendarWidgetView::rebuild);
    rebuild();
}

QString CalendarWidgetView::weekdayText() const {
    return weekday_->text();
}

QString CalendarWidgetView::dateText() const {
    return date_->text();
}

QString CalendarWidgetView::unansweredText() const {
    return unansweredText_->text();
}

QList<QAbstractButton*> CalendarWidgetView::rowButtons() const {
    QList<QAbstractButton*> buttons;
    // The stretch has no widget and is passed over. The result holds only the rows built so far,
    // which can be fewer than the day has.
    for (int i = 0; i < listLayout_->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(listLayout_->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

void CalendarWidgetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    manager_.refresh();
    const auto& plugins = manager_.pluginAgendas();
    if (plugins.requestAgenda)
        plugins.requestAgenda(manager_.displayedDate());
    // From now on `rebuild` asks the plugins again whenever the day differs from this one. Until
    // the first show `asked_` is false, and a change of day asks nothing.
    askedDate_ = manager_.displayedDate();
    asked_ = true;
}

void CalendarWidgetView::rebuild() {
    const zand::Date displayed = manager_.displayedDate();
    const QTimeZone& zone = manager_.zone();
    if (asked_ && displayed != askedDate_) {
        // Recorded before asking: if the request leads straight back here through `changed`, the
        // dates already match and it is not repeated.
        askedDate_ = displayed;
        if (const auto& plugins = manager_.pluginAgendas(); plugins.requestAgenda)
            plugins.requestAgenda(displayed);
    }
    const QDateTime local = CalendarDays::toDateTime(displayed, zone);
    weekday_->setText(LocaleDates::weekday(local.date()));
    date_->setText(LocaleDates::date(local.date()));
    const QDate day = local.date();
    // False for the call in the constructor and while the widget is hidden, so the first layout
    // and changes nobody sees take effect at once.
    const bool animated = isVisible() && shownDay_.isValid();
    static_cast<TodayButton*>(today_)->setWanted(!CalendarDays::sameDay(displayed, manager_.now(), zone),
                                                 animated);
    // Only a change of day fades; new events on the same day replace the rows directly.
    if (animated && day != shownDay_)
        fadeInContent();
    shownDay_ = day;

    std::vector<AgendaEntry> rows = manager_.agenda(displayed);
    const auto& plugins = manager_.pluginAgendas();
    // The state of the day's reading counts only with full access. Without it, rows from plugins
    // are shown as they are, and the choice between the empty page and the prompt depends on
    // whether a plugin has agendas.
    const bool access = manager_.authorizationStatus() == CalendarManager::fullAccess;
    const CalendarManager::DayState read = manager_.displayedDayState();
    // A day whose calendars did not answer is never shown as empty, nor as complete
    // with only the rows of plugins.
    if (access && read == CalendarManager::DayState::unanswered)
        content_ = Content::unanswered;
    else if (access && read == CalendarManager::DayState::reading)
        content_ = Content::reading;
    else if (!rows.empty())
        content_ = Content::rows;
    else if (manager_.authorizationStatus() == CalendarManager::fullAccess ||
             (plugins.hasAgendas && plugins.hasAgendas()))
        content_ = Content::empty;
    else
        content_ = Content::prompt;
    // There is no permission page to send the user to: only the first ask is offered.
    promptButton_->setVisible(manager_.authorizationStatus() == CalendarManager::notDetermined);
    // A refresh that brings the same rows leaves the widgets alone, and with them a running hover
    // or an open menu.
    if (rows != rows_) {
        rows_ = std::move(rows);
        fillRows();
    }
    // The keyboard goes to a neighbour before the page holding it goes (Try Again hides
    // its own page while the day is read again).
    if (QWidget* focused = QApplication::focusWidget();
        focused && pages_->currentIndex() != int(content_) && pages_->currentWidget()->isAncestorOf(focused))
        next_->setFocus(Qt::OtherFocusReason);
    pages_->setCurrentIndex(int(content_));
}

void CalendarWidgetView::fillRows() {
    // One item, the stretch, remains. Taking an item out of the layout deletes neither the item
    // nor its widget, so both are deleted here.
    while (listLayout_->count() > 1) {
        QLayoutItem* item = listLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // As many rows as before, so a list scrolled down keeps what it shows.
    const std::size_t shown = std::max(builtRows_, kRowsAtOnce);
    // Reset only after `shown` has used the old count, because `addRows` continues from this
    // number.
    builtRows_ = 0;
    addRows(shown);
}

void CalendarWidgetView::addRows(std::size_t count) {
    // Stops at the end of the day: with 130 rows, 100 of them built and a count of 50, it makes
    // 30, and the next call makes none.
    const std::size_t until = std::min(rows_.size(), builtRows_ + count);
    for (; builtRows_ < until; ++builtRows_) {
        auto* row = new CalendarEventRow(rows_[builtRows_], manager_.zone(), list_);
        // The click uses the row's own copy of the entry, so it does not depend on `rows_` staying
        // as it was. Deleting the row ends the connection.
        connect(row, &QAbstractButton::clicked, this, [this, row] { manager_.openAgenda(row->entry()); });
        // All rows come before the stretch, so a row's place in the layout equals its index in
        // `rows_`.
        listLayout_->insertWidget(int(builtRows_), row);
    }
}

// Another day's rows come in with a fade rather than a jump; the effect goes when it is
// done, so a resting list is painted directly.
void CalendarWidgetView::fadeInContent() {
    // Looked up each time instead of being kept: the widget owns its effect and deletes it when
    // the fade ends, so a stored pointer would dangle. While a fade is still running, its effect
    // is used again.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pages_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(pages_);
        pages_->setGraphicsEffect(effect);
    }
    if (!contentFade_) {
        contentFade_ = new QVariantAnimation(this);
        contentFade_->setDuration(kSpringMilliseconds);
        contentFade_->setEasingCurve(QEasingCurve::OutCubic);
        contentFade_->setStartValue(0.0);
        contentFade_->setEndValue(1.0);
        connect(contentFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (auto* fading = qobject_cast<QGraphicsOpacityEffect*>(pages_->graphicsEffect()))
                fading->setOpacity(value.toDouble());
        });
        connect(contentFade_, &QVariantAnimation::finished, this,
                [this] { pages_->setGraphicsEffect(nullptr); });
    }
    // Paging again during a fade restarts it. A stop midway does not emit `finished`, so the
    // effect about to be used is not removed here.
    contentFade_->stop();
    // Set before the start, so the new rows are not seen for a moment at the effect's previous
    // opacity.
    effect->setOpacity(0);
    contentFade_->start();
}

bool CalendarWidgetView::contentFading() const {
    // The animation is made by the first fade, so before that the pointer is null and the answer
    // is false.
    return contentFade_ && contentFade_->state() == QAbstractAnimation::Running;
}

} // namespace kyrozand
