/*
 * Draws one module as a card: a header, a row for each component, then an error with its retry
 * button and, during a run, a stop button. Store signals only queue a rebuild, which compares what
 * it would draw with what it drew last and, if they differ, replaces the whole content widget
 * instead of updating single rows. The buttons call back into the store by module id, and whatever
 * the store then announces reaches the card by the same path.
 */
#include "Workspace/ModuleCardView.h"
#include "Support/ShownText.h"
#include "Support/ShownTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "Modules/ModuleStore.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

// The small spinning arc shown beside the name while the module runs.
class BusyIndicator final : public QWidget {
public:
    // The timer turns the arc by 30 degrees every 80 ms, so a full turn takes 12 steps or 960 ms.
    // It runs as long as the widget exists; the card ends it by replacing its content.
    explicit BusyIndicator(QWidget* parent) : QWidget(parent), timer_(this) {
        setFixedSize(14, 14);
        setAccessibleName(QStringLiteral("Running"));
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer_.start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::secondary(), 1.8, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the negative
        // start makes the arc turn clockwise. The inset of 2 keeps the 1.8 wide pen inside the
        // widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// Module texts are shown as they are, never read as markup, and laid out once per
// text, font and width however often the card is built again.
ShownTextLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                          bool selectable = true) {
    auto* label = new ShownTextLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSelectable(selectable);
    return label;
}

// The shared look of component buttons, "Try again" and "Stop"; the callers choose only title and
// font.
WorkspaceButton* cardButton(const QString& title, const QFont& font, QWidget* parent) {
    auto* button = new WorkspaceButton(title, parent);
    button->setFont(font);
    button->setHighlight(style::white(0.14), 6);
    button->setPadding(QMarginsF(10, 4, 10, 4));
    return button;
}

} // namespace

// The layout comes first because rebuild adds the content to it. This first rebuild is a direct
// call, so the card is filled when the constructor returns; later ones go through scheduleRebuild.
ModuleCardView::ModuleCardView(ModuleStore& store, const QString& moduleID, bool expanded, QWidget* parent)
    : QWidget(parent), store_(store), moduleID_(moduleID), expanded_(expanded) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&store_, &ModuleStore::modulesChanged, this, &ModuleCardView::scheduleRebuild);
    connect(&store_, &ModuleStore::errorsChanged, this, &ModuleCardView::scheduleRebuild);
    connect(&store_, &ModuleStore::runningChanged, this, &ModuleCardView::scheduleRebuild);
    rebuild();
}

// Reads a progress value from the module's state and keeps it within 0 to 100. A missing key
// counts as "0", and text that is not a number to its very end gives 0: "+42.5" gives 42.5, "150"
// gives 100, "-3" gives 0 and "50%" gives 0. std::from_chars takes no leading plus, hence the
// stripping above the parse; "+-5" keeps its plus and so fails.
double ModuleCardView::progressValue(const zand::ModuleTextMap& state,
                                     const std::optional<std::string>& valueKey) {
    const auto it = state.find(valueKey.value_or(std::string()));
    std::string_view text = it == state.end() ? std::string_view("0") : std::string_view(it->second);
    // A decimal number as people write it, an explicit plus sign included.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // std::from_chars also accepts "inf" and "nan", which must not reach the clamp: a NaN would
    // pass through it unchanged.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 100.0);
}

void ModuleCardView::scheduleRebuild() {
    // A change often arrives from inside one of this card's own buttons; the card is
    // rebuilt once the button's click has returned.
    if (rebuildPending_)
        return;
    // Several signals before the queued call runs lead to one rebuild. The call belongs to this
    // object, so Qt drops it if the card is destroyed first.
    rebuildPending_ = true;
    QMetaObject::invokeMethod(this, &ModuleCardView::rebuild, Qt::QueuedConnection);
}

void ModuleCardView::rebuild() {
    // Cleared before the early returns below; otherwise one skipped rebuild would block all later
    // ones.
    rebuildPending_ = false;
    // The store announces every module's changes. Redrawing for another module's
    // would take the pressed button away from under the pointer and lose the click.
    const std::string id = moduleID_.toStdString();
    const zand::InstalledModule* current = store_.module(id);
    const auto error = store_.errors().find(id);
    // Everything that decides whether the card is redrawn: the module's revision, its error and
    // whether it runs. Anything else the card comes to show must be compared here too, or its
    // changes will not appear.
    Drawn now{store_.revision(id),
              error != store_.errors().end() ? std::optional<QString>(error->second) : std::nullopt,
              store_.running().contains(id)};
    if (content_ && drawn_ == now)
        return;
    drawn_ = std::move(now);
    if (content_) {
        // The old content lives on until the event loop deletes it. Hiding it at once makes the
        // layout ignore it, so old and new do not share the card for a moment.
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget(this);
    content_ = content;
    layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);

    const zand::InstalledModule* module = current;
    // A module the store no longer has leaves an empty card.
    if (module == nullptr)
        return;
    const zand::ModulePackage& package = module->package;
    const bool running = store_.running().contains(id);

    auto* header = new QHBoxLayout;
    header->addWidget(
        textLabel(ShownText::outside(package.name), style::headline(), style::primary(), content));
    header->addStretch(1);
    if (running)
        header->addWidget(new BusyIndicator(content));
    column->addLayout(header);

    if (package.feeds && !package.feeds->empty())
        column->addWidget(textLabel(QStringLiteral("Legacy device module — install its independent plugin"),
                                    style::caption(), style::warning(), content, false));

    // An expanded card shows the module's page components, any other its card components.
    const std::vector<zand::ModuleComponent> components =
        store_.components(id, expanded_ ? ModuleStore::Components::page : ModuleStore::Components::card);
    for (const auto& component : components) {
        const QString text = ShownText::outside(
            zand::ModulePackage::text(component.text, module->state, module->configuration));
        // Each kind must set a row, since the code after the switch uses it unchecked; a new kind
        // needs its own case.
        QWidget* row = nullptr;
        switch (component.kind) {
        case zand::ModuleComponent::Kind::text:
            row = textLabel(text, style::callout(), style::secondary(), content);
            break;
        case zand::ModuleComponent::Kind::heading:
            row = textLabel(text, style::title3(QFont::Bold), style::primary(), content);
            break;
        case zand::ModuleComponent::Kind::badge: {
            auto* badge = textLabel(text, style::caption(QFont::Bold), style::primary(), content, false);
            badge->setContentsMargins(8, 4, 8, 4);
            badge->setBackground(QColor(255, 255, 255, 26), 9);
            badge->setHugsText(true);
            row = badge;
            break;
        }
        case zand::ModuleComponent::Kind::progress: {
            auto* box = new QWidget(content);
            auto* lines = new QVBoxLayout(box);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(4);
            lines->addWidget(textLabel(text, style::caption(), style::primary(), box, false));
            auto* bar = new QProgressBar(box);
            // Tenths, so that 42.5 of 100 shows as such.
            bar->setRange(0, 1000);
            bar->setValue(
                static_cast<int>(std::lround(progressValue(module->state, component.valueKey) * 10)));
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            bar->setStyleSheet(
                QStringLiteral("QProgressBar { background-color: rgba(255,255,255,30); border: none; "
                               "border-radius: 3px; } QProgressBar::chunk { background-color: %1; "
                               "border-radius: 3px; }")
                    .arg(bar->palette().color(QPalette::Highlight).name()));
            // The bar draws no text of its own, so the caption above it also serves as its name
            // for screen readers.
            bar->setAccessibleName(text);
            lines->addWidget(bar);
            row = box;
            break;
        }
        case zand::ModuleComponent::Kind::button: {
            auto* button = cardButton(text, style::callout(), content);
            button->setEnabled(!running);
            // Copied into the handler, because the component list ends with this rebuild while the
            // button lives on. For the same reason the handlers capture the id and not the module
            // pointer.
            const std::optional<std::string> action = component.action;
            connect(button, &QAbstractButton::clicked, this,
                    [this, id, action] { store_.invoke(id, action); });
            row = button;
            break;
        }
        }
        row->setObjectName(QStringLiteral("component:") + QString::fromStdString(component.id));
        column->addWidget(row, 0, Qt::AlignLeft);
        // Badges and buttons stay at the left in their own width. Clearing the alignment lets
        // texts, headings and progress rows fill the column, which gives long text the full width
        // to wrap in.
        if (component.kind != zand::ModuleComponent::Kind::badge &&
            component.kind != zand::ModuleComponent::Kind::button)
            column->setAlignment(row, Qt::Alignment());
    }

    // The error stands below the components, which stay visible. The label takes the spare width
    // and pushes the retry button to the right edge.
    if (const auto error = store_.errors().find(id); error != store_.errors().end()) {
        auto* row = new QHBoxLayout;
        auto* label = textLabel(error->second, style::caption(), style::warning(), content);
        label->setObjectName(QStringLiteral("error"));
        row->addWidget(label, 1);
        auto* retry = cardButton(QStringLiteral("Try again"), style::caption(), content);
        retry->setObjectName(QStringLiteral("tryAgain"));
        retry->setEnabled(!running);
        // Passes only the id, not the action of a particular component button.
        connect(retry, &QAbstractButton::clicked, this, [this, id] { store_.invoke(id); });
        row->addWidget(retry);
        column->addLayout(row);
    }

    // While the module runs, this is the card's one enabled button: component buttons and "Try
    // again" are disabled until a rebuild finds the run over.
    if (running) {
        auto* stop = cardButton(QStringLiteral("Stop"), style::caption(), content);
        stop->setObjectName(QStringLiteral("stop"));
        connect(stop, &QAbstractButton::clicked, this, [this, id] { store_.cancel(id); });
        column->addWidget(stop, 0, Qt::AlignLeft);
    }
}

} // namespace kyrozand
