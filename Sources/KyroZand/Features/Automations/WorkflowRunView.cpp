/*
 * Turns one run record and its step outputs into a column of Qt widgets. The constructor and
 * setRun store the data and pass control to rebuild, which discards the old widgets and lays out
 * new ones, asking the static helpers for symbols, colours and wording. Between rebuilds a
 * one-second timer rewrites just the duration label, so an opened result stays open; rebuild
 * starts or stops that timer by the run's phase. The instant for a running duration comes from a
 * single clock shared by all views.
 */
#include "Features/Automations/WorkflowRunView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Plugins/Views/PluginValueText.h"
#include "Support/ColorText.h"
#include "Support/ProgramLocale.h"
#include "Support/SettingsStore.h"

namespace kyrozand {

namespace {

// Returns a reference to a function-local static, so setClock can replace the clock in place and
// every view reads the new one at its next refresh.
std::function<zand::Date()>& clockSlot() {
    static std::function<zand::Date()> clock = [] { return zand::Date::now(); };
    return clock;
}

const QColor kForeground(0xEE, 0xEE, 0xEE);

QColor secondary() {
    QColor c = kForeground;
    c.setAlphaF(0.6);
    return c;
}

// The format is set to plain text before the text goes in: QLabel would otherwise guess, and a
// step title or output that looks like HTML would be rendered instead of shown as written.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                   bool selectable = false, bool wrap = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A phase symbol in its colour.
class SymbolMark final : public QWidget {
public:
    SymbolMark(QString name, QColor color, int size, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
        setFixedSize(size, size);
        // Built from name_, not name, because the parameter was already moved from in the
        // initialiser list.
        setObjectName(QStringLiteral("symbol:") + name_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(painter, name_, QRectF(rect()).adjusted(1, 1, -1, -1), color_);
    }

private:
    QString name_;
    QColor color_;
};

// The small circular indicator of a run that goes: a still three-quarter ring, so an
// open card costs no animation frames.
class RunningMark final : public QWidget {
public:
    explicit RunningMark(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        setObjectName(QStringLiteral("runningIndicator"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(secondary(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, with a negative span running clockwise.
        // The ring starts at 12 o'clock and covers 270 degrees to 9 o'clock, leaving the upper
        // left quarter open. The 2 pixel pen on this rectangle reaches from 1 to 15, inside the 16
        // pixel widget.
        painter.drawArc(QRectF(2, 2, 12, 12), 90 * 16, -270 * 16);
    }
};

QFont textFont(double size, QFont::Weight weight = QFont::Normal) {
    return panelFont(size, weight);
}

} // namespace

// The layout and the ticker must exist before rebuild, which fills the one and starts or stops the
// other. Both are children of the view and go with it.
WorkflowRunView::WorkflowRunView(zand::WorkflowTimeline run, bool compact, Results results, QWidget* parent)
    : QWidget(parent), run_(std::move(run)), compact_(compact), results_(std::move(results)) {
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(9);
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &WorkflowRunView::refreshDuration);
    rebuild();
}

void WorkflowRunView::setClock(std::function<zand::Date()> clock) {
    // An empty function puts the real clock back, since calling an empty std::function would
    // throw.
    clockSlot() = clock ? std::move(clock) : [] { return zand::Date::now(); };
}

bool WorkflowRunView::ticking() const {
    return ticker_->isActive();
}

// Replaces the record and its results together, while the compact or full form stays as
// constructed. Result details the user had opened are closed again, because their widgets are made
// anew.
void WorkflowRunView::setRun(zand::WorkflowTimeline run, Results results) {
    run_ = std::move(run);
    results_ = std::move(results);
    rebuild();
}

// A running phase, and any phase not named here, falls through to the turning arrows.
QString WorkflowRunView::symbol(const std::string& phase) {
    if (phase == "completed" || phase == "simulated")
        return QStringLiteral("checkmark.circle.fill");
    if (phase == "failed")
        return QStringLiteral("exclamationmark.circle.fill");
    if (phase == "waitingReview")
        return QStringLiteral("pause.circle.fill");
    if (phase == "interrupted" || phase == "cancelled" || phase == "cancelling")
        return QStringLiteral("stop.circle");
    return QStringLiteral("arrow.triangle.2.circlepath");
}

// Differs from the grouping in symbol: an interrupted run shares the stop sign with a cancelled
// one but is orange, while cancelled and cancelling stay in the muted colour.
WorkflowRunView::Tone WorkflowRunView::tone(const std::string& phase) {
    if (phase == "completed" || phase == "simulated")
        return Tone::mint;
    if (phase == "failed" || phase == "waitingReview" || phase == "interrupted")
        return Tone::orange;
    return Tone::secondary;
}

QColor WorkflowRunView::color(Tone tone) {
    switch (tone) {
    case Tone::mint:
        return QColor(0x00, 0xC7, 0xBE);
    case Tone::orange:
        return QColor(0xFF, 0x95, 0x00);
    case Tone::secondary:
        break;
    }
    return secondary();
}

// Lowers everything first, then raises a letter only at the start or straight after a space. A
// digit also ends the start of a word, so "2nd pass" becomes "2nd Pass".
QString WorkflowRunView::capitalised(const std::string& phase) {
    QString text = QString::fromStdString(phase).toLower();
    bool start = true;
    for (QChar& c : text) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return text;
}

QString WorkflowRunView::durationLine(const zand::WorkflowTimeline& run, zand::Date now) {
    const bool running = run.phase == zand::workflow_phase::running;
    // A recorded end wins, then the current instant for a running run. Otherwise the start stands
    // in as the end, and the time is left out below.
    const zand::Date end = run.endedAt ? *run.endedAt : running ? now : run.date;
    // Fractions of a second are cut off, and an end before the start, as after a clock set back,
    // counts as 0. The upper bound 9.0e18 still fits a 64-bit integer, whose limit is about
    // 9.22e18.
    const double difference = end.secondsSinceReference - run.date.secondsSinceReference;
    // The history's dates are taken as stored: a hand-edited one far off gives a long
    // time, never one that overflows the count.
    const auto elapsed = static_cast<long long>(std::clamp(std::trunc(difference), 0.0, 9.0e18));
    const std::size_t done = run.completedSteps();
    QString text =
        ProgramLocale::count(static_cast<qint64>(done), QStringLiteral("step"), QStringLiteral("steps")) +
        QStringLiteral(" finished");
    // Minutes are not carried into hours: 3725.9 seconds give 3725, shown as "62m 5s". A run that
    // stopped without a recorded end shows its step count alone.
    if (running || run.endedAt)
        text += QStringLiteral(" · %1m %2s").arg(elapsed / 60).arg(elapsed % 60);
    return text;
}

bool WorkflowRunView::showsRunDetail(const zand::WorkflowTimeline& run) {
    if (!run.detail)
        return false;
    // Hides a closing detail that merely repeats the last step's. The order of the tests matters:
    // back() needs a non-empty list, and the step's detail must be present before it is compared.
    return run.steps.empty() || !run.steps.back().detail || *run.steps.back().detail != *run.detail;
}

std::optional<QString> WorkflowRunView::resultExcerpt(const zand::PluginValues& outputs) {
    const auto it = outputs.find("result");
    // The pointer from stringValue is null when the value is not text, so it is tested before it
    // is dereferenced.
    if (it == outputs.end() || it->second.stringValue() == nullptr || it->second.stringValue()->empty())
        return std::nullopt;
    return QString::fromStdString(*it->second.stringValue());
}

std::vector<std::pair<QString, QString>> WorkflowRunView::resultDetails(const zand::PluginValues& outputs) {
    std::vector<std::pair<QString, QString>> entries;
    // The map is already in ascending order of the raw names.
    for (const auto& [name, value] : outputs) {
        if (name == "result")
            continue;
        std::string spaced = name;
        // Underscores become spaces before capitalised runs, as it starts a new word only after a
        // space: "result_truncated" is shown as "Result Truncated".
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        entries.emplace_back(capitalised(spaced), QString::fromStdString(pluginValueText(value)));
    }
    return entries;
}

void WorkflowRunView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The accent is read at each paint, so a changed setting shows at the next repaint without a
    // rebuild.
    QColor tint = colorFromHex(SettingsStore::shared().accentHex());
    tint.setAlphaF(0.08);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, tint);
}

void WorkflowRunView::refreshDuration() {
    // The label is null until the first rebuild has made it.
    if (duration_ != nullptr)
        duration_->setText(durationLine(run_, clockSlot()()));
}

// Every item in the outer layout holds a widget, and deleting that widget takes its nested layouts
// and labels along. The widgets are deleted at once, so this must not be called from a signal of
// one of them. duration_ dangles from here until it is assigned again below.
void WorkflowRunView::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    const bool running = run_.phase == zand::workflow_phase::running;

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(9);
    if (running)
        headerRow->addWidget(new RunningMark(header), 0, Qt::AlignTop);
    else
        headerRow->addWidget(new SymbolMark(symbol(run_.phase), color(tone(run_.phase)), 16, header), 0,
                             Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* title = plainLabel(QString::fromStdString(run_.statusText()), textFont(13, QFont::DemiBold),
                             kForeground, header, false, true);
    title->setObjectName(QStringLiteral("runTitle"));
    // Caps the wrapped title at two lines plus 2 pixels: with a line spacing of 16 that is 34
    // pixels, and longer text is cut off.
    title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 2);
    lines->addWidget(title);
    duration_ = plainLabel(QString(), textFont(11), secondary(), header);
    duration_->setObjectName(QStringLiteral("runDuration"));
    QFont digits = duration_->font();
    // Digits of equal width, so the ticking line does not jitter.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    duration_->setFont(digits);
    lines->addWidget(duration_);
    headerRow->addLayout(lines, 1);
    layout_->addWidget(header);
    // Fills the label now instead of after the first tick; a finished run has no tick at all.
    refreshDuration();
    if (running)
        ticker_->start();
    else
        ticker_->stop();

    // Progress is taken from the last step alone. This block stands before the compact return, so
    // both forms show it.
    if (running && !run_.steps.empty() && run_.steps.back().progress) {
        auto* progressBox = new QWidget(this);
        progressBox->setObjectName(QStringLiteral("stepProgress"));
        auto* column = new QVBoxLayout(progressBox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* bar = new QProgressBar(progressBox);
        bar->setRange(0, 1000);
        // Progress is a fraction scaled to thousandths for the integer bar: 0.2567 becomes 257.
        bar->setValue(static_cast<int>(std::lround(*run_.steps.back().progress * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        column->addWidget(bar);
        column->addWidget(plainLabel(QStringLiteral("Current step"), textFont(10), secondary(), progressBox));
        layout_->addWidget(progressBox);
    }
    // The compact form ends here, without step rows, outputs or the closing detail.
    if (compact_)
        return;

    for (const auto& step : run_.steps) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("stepRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(9);
        auto* mark = new SymbolMark(symbol(step.phase), color(tone(step.phase)), 16, row);
        rowLayout->addWidget(mark, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->addWidget(plainLabel(QString::fromStdString(step.title), textFont(11), kForeground, row),
                            1);
        // capitalised would run the two words of this phase together, so it gets its own wording.
        const QString phaseText = step.phase == zand::workflow_phase::waitingReview
                                      ? QStringLiteral("Needs review")
                                      : capitalised(step.phase);
        auto* phase = plainLabel(phaseText, textFont(11), secondary(), row);
        phase->setObjectName(QStringLiteral("stepPhase"));
        titleRow->addWidget(phase);
        column->addLayout(titleRow);
        if (step.detail && !step.detail->empty())
            column->addWidget(
                plainLabel(QString::fromStdString(*step.detail), textFont(10), secondary(), row, true, true));
        // Outputs are looked up by the step's node; a step with none gets neither an excerpt nor a
        // disclosure button.
        if (const auto found = results_.find(step.node); found != results_.end() && !found->second.empty()) {
            const zand::PluginValues& outputs = found->second;
            if (const auto excerpt = resultExcerpt(outputs)) {
                column->addSpacing(5);
                column->addWidget(
                    plainLabel(QStringLiteral("Result"), textFont(11, QFont::DemiBold), kForeground, row));
                column->addWidget(plainLabel(*excerpt, textFont(13), kForeground, row, true, true));
                const auto truncated = outputs.find("result_truncated");
                // The note needs an entry that holds true; a missing entry or a false one adds
                // nothing.
                if (truncated != outputs.end() && truncated->second.booleanValue() == true)
                    column->addWidget(
                        plainLabel(QStringLiteral("Excerpt · open the source module for the full result"),
                                   textFont(10), secondary(), row));
            }
            column->addSpacing(4);
            auto* disclosure = new QToolButton(row);
            disclosure->setObjectName(QStringLiteral("resultDetails"));
            disclosure->setText(QStringLiteral("Result details"));
            disclosure->setCheckable(true);
            disclosure->setArrowType(Qt::RightArrow);
            disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            disclosure->setAutoRaise(true);
            disclosure->setFont(textFont(11));
            column->addWidget(disclosure, 0, Qt::AlignLeft);
            auto* details = new QWidget(row);
            details->setObjectName(QStringLiteral("resultDetailsBody"));
            auto* detailsColumn = new QVBoxLayout(details);
            detailsColumn->setContentsMargins(0, 0, 0, 0);
            for (const auto& [name, value] : resultDetails(outputs)) {
                auto* entry = new QVBoxLayout;
                entry->setSpacing(3);
                entry->setContentsMargins(0, 4, 0, 4);
                entry->addWidget(plainLabel(name, textFont(10), secondary(), details));
                entry->addWidget(plainLabel(value, textFont(13), kForeground, details, true, true));
                detailsColumn->addLayout(entry);
            }
            // Starts hidden to match the unchecked button and its right-pointing arrow.
            details->setVisible(false);
            column->addWidget(details);
            // Passing details as the context ends the connection when that widget is destroyed, so
            // the lambda cannot run with a dead pointer to it.
            connect(disclosure, &QToolButton::toggled, details, [disclosure, details](bool open) {
                disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
                details->setVisible(open);
            });
        }
        rowLayout->addLayout(column, 1);
        layout_->addWidget(row);
    }
    // Added after the step rows so it closes the list. Only a failed run colours it orange; a run
    // waiting for review keeps it muted, though its symbol is orange.
    if (showsRunDetail(run_)) {
        auto* detail =
            plainLabel(QString::fromStdString(*run_.detail), textFont(11),
                       run_.phase == zand::workflow_phase::failed ? color(Tone::orange) : secondary(), this,
                       false, true);
        detail->setObjectName(QStringLiteral("runDetail"));
        layout_->addWidget(detail);
    }
}

} // namespace kyrozand
