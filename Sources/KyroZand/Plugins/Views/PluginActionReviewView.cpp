#include "Plugins/Views/PluginActionReviewView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Panel/PanelSymbols.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginValueText.h"

namespace kyrozand {

namespace {

QLabel* plain(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

class ShieldTitle final : public QWidget {
public:
    explicit ShieldTitle(QWidget* parent) : QWidget(parent) { setFixedHeight(22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(painter, QStringLiteral("checkmark.shield"), QRectF(0, 2, 18, 18), Qt::white);
        QFont font = painter.font();
        font.setPointSizeF(14);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Review action"));
    }
};

} // namespace

PluginActionReviewView::PluginActionReviewView(zand::ActionRun run, NativePluginStore& store,
                                               zand::RouterClock clock, QWidget* parent)
    : PluginActionReviewView(
          run,
          [store = QPointer<NativePluginStore>(&store)]() -> zand::ActionRouter* {
              return store ? &store->actionRouter() : nullptr;
          },
          participantName(run.address.plugin, store.localNames, store.plugins()), std::move(clock), parent) {}

PluginActionReviewView::PluginActionReviewView(zand::ActionRun run, zand::ActionRouter& router,
                                               const Names& names, zand::RouterClock clock, QWidget* parent)
    : PluginActionReviewView(
          run, [router = &router] { return router; },
          names ? names(run.address.plugin) : QString::fromStdString(run.address.plugin), std::move(clock),
          parent) {}

PluginActionReviewView::Names PluginActionReviewView::names(const NativePluginStore& store) {
    return [store = QPointer<const NativePluginStore>(&store)](const std::string& id) {
        return store ? participantName(id, store->localNames, store->plugins()) : QString::fromStdString(id);
    };
}

PluginActionReviewView::PluginActionReviewView(zand::ActionRun run,
                                               std::function<zand::ActionRouter*()> router,
                                               const QString& provider, zand::RouterClock clock,
                                               QWidget* parent)
    : QWidget(parent), run_(std::move(run)), router_(std::move(router)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("pluginActionReview"));
    setAccessibleName(QStringLiteral("Review action"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->addWidget(new ShieldTitle(this));
    column->addWidget(
        plain(QString::fromStdString(run_.definition.title), 13, QFont::DemiBold, Qt::white, this));
    auto* providerLabel = plain(provider, 11, QFont::Normal, QColor(255, 255, 255, 150), this);
    providerLabel->setObjectName(QStringLiteral("reviewProvider"));
    column->addWidget(providerLabel);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_NoSystemBackground);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto& [name, value] : argumentRows(run_.arguments))
        form->addRow(plain(name, 11, QFont::Normal, QColor(255, 255, 255, 150), inner),
                     plain(value, 11, QFont::Normal, Qt::white, inner));
    rows->addLayout(form);
    rows->addWidget(plain(QStringLiteral("Only this action will run. Undo is not supplied by this action."),
                          10, QFont::Normal, QColor(255, 255, 255, 140), inner));
    error_ = plain(QString(), 11, QFont::Normal, QColor(0xFF, 0x95, 0x00), inner);
    error_->setObjectName(QStringLiteral("reviewError"));
    error_->hide();
    rows->addWidget(error_);
    rows->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* declineButton = new QPushButton(QStringLiteral("Decline"), this);
    declineButton->setObjectName(QStringLiteral("declineAction"));
    auto* confirmButton = new QPushButton(QStringLiteral("Confirm action"), this);
    confirmButton->setObjectName(QStringLiteral("confirmAction"));
    confirmButton->setDefault(true);
    buttons->addWidget(declineButton);
    buttons->addStretch(1);
    buttons->addWidget(confirmButton);
    column->addLayout(buttons);
    connect(declineButton, &QPushButton::clicked, this, &PluginActionReviewView::decline);
    connect(confirmButton, &QPushButton::clicked, this, &PluginActionReviewView::confirm);
}

QString PluginActionReviewView::participantName(const std::string& id,
                                                const std::map<std::string, QString>& localNames,
                                                const std::vector<NativePluginRecord>& plugins) {
    if (const auto local = localNames.find(id); local != localNames.end())
        return local->second;
    for (const NativePluginRecord& plugin : plugins)
        if (plugin.manifest.id == id)
            return QString::fromStdString(plugin.manifest.name);
    return QString::fromStdString(id);
}

std::vector<std::pair<QString, QString>>
PluginActionReviewView::argumentRows(const zand::PluginValues& arguments) {
    // std::map over std::string already orders by code point.
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [name, value] : arguments)
        rows.emplace_back(QString::fromStdString(name), QString::fromStdString(pluginValueText(value)));
    return rows;
}

void PluginActionReviewView::confirm() {
    zand::ActionRouter* router = router_();
    if (router == nullptr)
        return;
    try {
        router->approve(run_.id, clock_.now());
    } catch (const std::exception& failure) {
        error_->setText(QString::fromStdString(failure.what()));
        error_->show();
    }
}

void PluginActionReviewView::decline() {
    zand::ActionRouter* router = router_();
    if (router == nullptr)
        return;
    try {
        router->cancel(run_.id, clock_.now());
    } catch (const std::exception&) {
        // A run that already ended needs no answer.
    }
}

void PluginActionReviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(shape, QColor::fromRgbF(0.105f, 0.105f, 0.105f));
}

} // namespace kyrozand
