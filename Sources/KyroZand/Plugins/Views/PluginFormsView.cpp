/*
 * Shows a list of forms as cards with text sections below them in one scrolling column.
 * setContent() is the single way in for new data, from the constructor as well as later: it
 * matches forms to existing cards by id, while updateSections() matches sections to cards by
 * position. The column keeps a fixed order of form cards, section cards and a closing stretch, and
 * the insert positions depend on it. refresh() leaves the set of cards alone and passes the call
 * on to each form card.
 */
#include "Plugins/Views/PluginFormsView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "Plugins/Views/PluginFormView.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

// A section: its title and its selectable detail on a faint rounded card.
class SectionCard final : public QWidget {
public:
    SectionCard(const zand::PluginSection& section, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("section"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        title_ = style::plainLabel(QString(), this, style::callout(QFont::DemiBold), style::primary());
        column->addWidget(title_);
        detail_ = style::plainLabel(QString(), this, style::callout(), style::primary());
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(detail_);
        // The labels are created empty and filled here, so the first section and later ones take
        // the same path.
        setSection(section);
    }

    // A newer section in the same place: the same labels show its texts.
    void setSection(const zand::PluginSection& section) {
        const QString title = QString::fromStdString(section.title);
        const QString detail = QString::fromStdString(section.detail);
        if (title_->text() != title)
            title_->setText(title);
        if (detail_->text() != detail)
            detail_->setText(detail);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, style::white(0.045));
    }

private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace

PluginFormsView::PluginFormsView(std::string pluginID, std::vector<zand::PluginForm> forms,
                                 std::vector<zand::PluginSection> sections, PluginFormHost& host,
                                 QWidget* parent)
    : QWidget(parent), pluginID_(std::move(pluginID)), host_(host) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(2, 2, 2, 2);
    column_->setSpacing(12);
    // The stretch has to stay the last item: it takes the spare height so that the cards keep to
    // the top, and updateSections() counts on it for its insert position.
    column_->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    setContent(std::move(forms), std::move(sections));
}

// The list is a copy in form order, but the cards still belong to the widget tree. A pointer kept
// past the next setContent() may be to a card that is being deleted.
std::vector<PluginFormView*> PluginFormsView::cards() const {
    return cards_;
}

void PluginFormsView::setContent(std::vector<zand::PluginForm> forms,
                                 std::vector<zand::PluginSection> sections) {
    QWidget* inner = column_->parentWidget();
    std::vector<PluginFormView*> next;
    for (auto& form : forms) {
        // A card that is taken leaves a null in its slot, so two forms with the same id can't
        // share one. With cards a and c and newer forms a and b, a is reused, b gets a new card,
        // and c is left over for the loop below.
        auto it = std::find_if(cards_.begin(), cards_.end(),
                               [&](PluginFormView* card) { return card && card->form().id == form.id; });
        if (it != cards_.end()) {
            (*it)->setForm(std::move(form));
            next.push_back(*it);
            *it = nullptr;
        } else {
            next.push_back(new PluginFormView(pluginID_, std::move(form), host_, inner));
        }
    }
    for (PluginFormView* gone : cards_)
        if (gone) {
            gone->hide(); // leaves the screen: a waiting run is declined
            gone->deleteLater();
        }
    cards_ = std::move(next);
    // Taking each card out and putting it back at its own index makes the column follow the order
    // of the newer forms. Cards on their way out are pushed behind these.
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        column_->removeWidget(cards_[i]);
        column_->insertWidget(static_cast<int>(i), cards_[i]);
        cards_[i]->show();
    }
    if (sections != sections_ || sectionCards_.size() != sections.size()) {
        sections_ = std::move(sections);
        updateSections();
    }
}

void PluginFormsView::updateSections() {
    // A section in a place that already has a card shows in it; only the cards beyond
    // the newer count come or go.
    QWidget* inner = column_->parentWidget();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (i < sectionCards_.size()) {
            // The cast holds because this function alone fills sectionCards_, and it puts nothing
            // but SectionCard in it.
            static_cast<SectionCard*>(sectionCards_[i])->setSection(sections_[i]);
            continue;
        }
        auto* card = new SectionCard(sections_[i], inner);
        // This places the card just before the stretch. With two form cards and one section card
        // the column counts 4 items, so the new card goes in at index 3.
        column_->insertWidget(column_->count() - 1, card);
        sectionCards_.push_back(card);
    }
    // Surplus cards go from the back, which keeps card i paired with section i. Going from three
    // sections to one rewrites card 0 and drops cards 2 and 1.
    while (sectionCards_.size() > sections_.size()) {
        QWidget* gone = sectionCards_.back();
        sectionCards_.pop_back();
        column_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
}

void PluginFormsView::refresh() {
    for (PluginFormView* card : cards_)
        card->refresh();
}

PluginFormsView* makeFormsView(const zand::PluginPanel& panel, const std::string& pluginID,
                               PluginFormHost& host, QWidget* parent) {
    // The test is whether the panel has a forms value at all: without one the caller gets nullptr
    // even if the panel has sections.
    if (!panel.forms)
        return nullptr;
    return new PluginFormsView(pluginID, *panel.forms, panel.sections, host, parent);
}

} // namespace kyrozand
