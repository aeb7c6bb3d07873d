#include "Plugins/Views/PluginFormView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

#include "Plugins/Views/PluginFormHost.h"
#include "Plugins/Views/PluginValueText.h"
#include "Support/ElidedLabel.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/ModuleProblem.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;
using Style = zand::PluginFormInput::Style;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Slider positions per range: fine enough that a drag moves by less than a pixel's worth.
constexpr int sliderSteps = 100000;

// A run that still waits for the user's review is declined; one already past it goes on.
void declineWaiting(PluginFormHost& host, const zand::Uuid& runID) {
    const auto run = host.run(runID);
    if (run && run->update.phase == zand::PluginRunPhase::waitingReview)
        host.cancelRun(runID);
}

} // namespace

PluginFormView::PluginFormView(std::string pluginID, zand::PluginForm form, PluginFormHost& host,
                               QWidget* parent)
    : QFrame(parent), pluginID_(std::move(pluginID)), form_(std::move(form)), host_(host) {
    setObjectName(qs("form." + form_.id));
    // Named for a screen reader, as the card keeps the keyboard when none of its controls can.
    setAccessibleName(qs(form_.title));
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    auto* title = style::plainLabel(qs(form_.title), this, style::headline(), style::primary());
    title->setObjectName(QStringLiteral("title"));
    layout_->addWidget(title);
    error_label_ = style::plainLabel(QString(), this, style::caption(), QColor(255, 159, 10));
    error_label_->setObjectName(QStringLiteral("error"));
    error_label_->hide();
    // Below the inputs and the foot, which take their places above it.
    layout_->addWidget(error_label_);
    reset();
}

void PluginFormView::setForm(zand::PluginForm form) {
    if (form == form_)
        return;
    cancelReview();
    form_ = std::move(form);
    findChild<QLabel*>(QStringLiteral("title"))->setText(qs(form_.title));
    setAccessibleName(qs(form_.title));
    reset();
}

void PluginFormView::reset() {
    entry_ = form_rules::reset(form_);
    runID_.reset();
    error_.reset();
    buildInputs();
    refresh();
}

void PluginFormView::buildInputs() {
    // A newer form's inputs take the place of the old ones, and the keyboard goes from
    // the old input it was in to its counterpart before the old ones go.
    QWidget* old = std::exchange(inputs_, nullptr);
    const zand::KeyboardHandOver handOver({old});
    if (old != nullptr)
        layout_->removeWidget(old);
    inputs_ = new QWidget(this);
    inputs_->setObjectName(QStringLiteral("inputs"));
    auto* column = new QVBoxLayout(inputs_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const auto& input : form_.inputs) {
        const QString id = qs(input.id);
        const QString label = qs(input.label);
        const auto value = entry_.values.find(input.id);
        const zand::PluginValue* current = value == entry_.values.end() ? nullptr : &value->second;
        switch (input.style) {
        case Style::text: {
            auto* caption = style::plainLabel(label, inputs_, style::caption(), style::secondary());
            column->addWidget(caption);
            auto* field = new QLineEdit(inputs_);
            field->setObjectName(id);
            field->setPlaceholderText(label);
            // Named itself, not only by the caption beside it (a separate node to a screen
            // reader, and a placeholder is no name): the caption labels it.
            field->setAccessibleName(label);
            caption->setBuddy(field);
            field->setText(current && current->stringValue() ? qs(*current->stringValue()) : QString());
            connect(field, &QLineEdit::textEdited, this, [this, key = input.id](const QString& text) {
                entry_.values[key] = zand::PluginValue::string(text.toStdString());
                refresh();
            });
            column->addWidget(field);
            break;
        }
        case Style::number: {
            auto* row = new QHBoxLayout;
            auto* caption = style::plainLabel(label, inputs_, style::body(), style::primary());
            row->addWidget(caption);
            auto* field = new QLineEdit(inputs_);
            field->setObjectName(id);
            field->setPlaceholderText(label);
            field->setAccessibleName(label);
            caption->setBuddy(field);
            const auto text = entry_.numbers.find(input.id);
            field->setText(text == entry_.numbers.end() ? QString() : qs(text->second));
            connect(field, &QLineEdit::textEdited, this, [this, key = input.id](const QString& typed) {
                form_rules::enterNumber(entry_, key, typed.toStdString());
                refresh();
            });
            row->addWidget(field, 1);
            column->addLayout(row);
            break;
        }
        case Style::slider: {
            const auto bounds = form_rules::sliderBounds(form_, input);
            if (!bounds)
                break; // nothing shows; the value still goes with the submit
            const auto [low, high] = *bounds;
            auto* row = new QHBoxLayout;
            auto* caption = style::plainLabel(label, inputs_, style::body(), style::primary());
            row->addWidget(caption);
            auto* slider = new QSlider(Qt::Horizontal, inputs_);
            slider->setObjectName(id);
            slider->setAccessibleName(label);
            caption->setBuddy(slider);
            slider->setRange(0, sliderSteps);
            const double start = current && current->numberValue() ? *current->numberValue() : low;
            slider->setValue(static_cast<int>(
                std::lround((std::clamp(start, low, high) - low) / (high - low) * sliderSteps)));
            auto* shown = new QLabel(inputs_);
            shown->setObjectName(id + QStringLiteral(".value"));
            shown->setTextFormat(Qt::PlainText);
            shown->setMinimumWidth(45);
            QFont digits = style::body();
            digits.setStyleHint(QFont::Monospace);
            shown->setFont(digits);
            shown->setText(current ? qs(pluginValueText(*current)) : QString());
            connect(slider, &QSlider::valueChanged, this,
                    [this, key = input.id, low, high, shown](int position) {
                        const double number = low + (high - low) * position / sliderSteps;
                        entry_.values[key] = zand::PluginValue::number(number);
                        shown->setText(qs(pluginValueText(entry_.values[key])));
                        refresh();
                    });
            row->addWidget(slider, 1);
            row->addWidget(shown);
            column->addLayout(row);
            break;
        }
        case Style::toggle: {
            auto* box = new QCheckBox(label, inputs_);
            box->setObjectName(id);
            box->setChecked(current && current->booleanValue().value_or(false));
            connect(box, &QCheckBox::toggled, this, [this, key = input.id](bool on) {
                entry_.values[key] = zand::PluginValue::boolean(on);
                refresh();
            });
            column->addWidget(box);
            break;
        }
        case Style::choice: {
            auto* row = new QHBoxLayout;
            auto* caption = style::plainLabel(label, inputs_, style::body(), style::primary());
            row->addWidget(caption);
            auto* picker = new QComboBox(inputs_);
            picker->setObjectName(id);
            picker->setAccessibleName(label);
            caption->setBuddy(picker);
            int chosen = -1;
            for (const auto& choice : input.choices.value_or(std::vector<std::string>())) {
                picker->addItem(qs(choice), qs(choice));
                if (current && current->stringValue() && *current->stringValue() == choice && chosen < 0)
                    chosen = picker->count() - 1;
            }
            picker->setCurrentIndex(chosen);
            connect(picker, &QComboBox::activated, this, [this, key = input.id, picker](int index) {
                entry_.values[key] =
                    zand::PluginValue::string(picker->itemData(index).toString().toStdString());
                refresh();
            });
            row->addWidget(picker, 1);
            column->addLayout(row);
            break;
        }
        }
    }
    layout_->insertWidget(1, inputs_);
    handOver.handTo({inputs_}, this);
    if (old != nullptr) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void PluginFormView::refresh() {
    std::optional<zand::ActionRun> run;
    if (runID_)
        run = host_.run(*runID_);
    std::optional<form_rules::FollowedRun> followed;
    if (run)
        followed = form_rules::FollowedRun{run->update.phase, run->definition.cancellable,
                                           form_rules::statusText(run->update)};
    const auto look = form_rules::look(form_.enabled, form_rules::valid(form_, entry_), followed);
    // Where the keyboard is before anything of the card is disabled or leaves.
    QWidget* focus = window()->focusWidget();
    const bool hadKeyboard = focus != nullptr && isAncestorOf(focus);

    // The foot is built anew only when what it holds changes (the review of another run,
    // the action row with or without "Cancel" or a status); otherwise its controls stay,
    // with the keyboard and a screen reader's place, and show the newer state.
    const BottomShape shape{look.review ? std::optional(run->id) : std::nullopt, look.cancelShown,
                            look.status.has_value()};
    const bool reviewArrives = look.review && !(bottomShape_ && bottomShape_->review);
    if (bottom_ == nullptr || bottomShape_ != shape) {
        QWidget* old = std::exchange(bottom_, nullptr);
        const zand::KeyboardHandOver handOver({old});
        if (old != nullptr)
            layout_->removeWidget(old);
        buildBottom(shape, look.review ? &*run : nullptr);
        bottomShape_ = shape;
        if (reviewArrives && hadKeyboard) {
            // Submitted from the keyboard: it goes to the answer the review waits for.
            if (auto* confirm = bottom_->findChild<QPushButton*>(QStringLiteral("confirm"))) {
                // Shown at its place at once, the card and what holds it grown to fit (not
                // squeezed into the card's old height until the layouts' next turn), for
                // the keyboard and a screen reader alike.
                bottom_->show();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                confirm->setFocus(Qt::OtherFocusReason);
            }
        } else {
            // Nothing here can take it (the run's buttons are gone or disabled): the card
            // keeps it, so it is not lost to the window.
            handOver.handTo({bottom_}, this);
        }
        if (old != nullptr) {
            // Out of the tree at once (a button of it may be the one that called), gone later.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    if (!look.review) {
        submit_->setText(zand::controlText(qs(form_.action.title)));
        submit_->setEnabled(look.submitEnabled);
        if (cancel_ != nullptr)
            cancel_->setEnabled(look.cancelEnabled);
        if (status_ != nullptr)
            status_->setFullText(qs(look.status.value_or(std::string())));
    }
    // Inputs that are about to be disabled with the keyboard in them hand it to the foot
    // first (left to Qt, it would move on along the Tab chain, out of the card).
    if (!look.inputsEnabled && inputs_->isEnabled() && focus != nullptr && inputs_->isAncestorOf(focus) &&
        focus == window()->focusWidget()) {
        QWidget* target = this;
        for (QPushButton* button : bottom_->findChildren<QPushButton*>())
            if (button->isEnabled()) {
                target = button;
                break;
            }
        target->setFocus(Qt::OtherFocusReason);
    }
    inputs_->setEnabled(look.inputsEnabled);
    error_label_->setText(error_ ? qs(*error_) : QString());
    error_label_->setVisible(error_.has_value());
    if (look.review && !std::exchange(reviewing_, true))
        // Once the new block has its place: on the next turn of the loop.
        QMetaObject::invokeMethod(this, &PluginFormView::bringReviewIntoView, Qt::QueuedConnection);
    else if (!look.review)
        reviewing_ = false;
}

void PluginFormView::buildBottom(const BottomShape& shape, const zand::ActionRun* run) {
    submit_ = nullptr;
    cancel_ = nullptr;
    status_ = nullptr;
    bottom_ = new QWidget(this);
    auto* column = new QVBoxLayout(bottom_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (shape.review) {
        bottom_->setObjectName(QStringLiteral("review"));
        column->addWidget(style::plainLabel(QStringLiteral("Review · ") + qs(run->definition.title), bottom_,
                                            style::callout(QFont::DemiBold), style::primary()));
        auto* rows = new QFormLayout;
        for (const auto& input : form_.inputs) {
            const auto argument = run->arguments.find(input.id);
            auto* value = style::plainLabel(
                argument == run->arguments.end() ? QString() : qs(pluginValueText(argument->second)), bottom_,
                style::body(), style::primary());
            value->setObjectName(qs("review." + input.id));
            rows->addRow(style::plainLabel(qs(input.label), bottom_, style::body(), style::secondary()),
                         value);
        }
        column->addLayout(rows);
        // The form's title names what runs, not what it changes: it is quoted as a name.
        auto* effect = style::plainLabel(QStringLiteral("\u201C") + qs(form_.title) +
                                             QStringLiteral("\u201D makes changes. Undo is not provided by "
                                                            "this action."),
                                         bottom_, style::caption(), style::secondary());
        effect->setObjectName(QStringLiteral("reviewEffect"));
        column->addWidget(effect);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), bottom_);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto* confirm = new QPushButton(QStringLiteral("Confirm"), bottom_);
        confirm->setObjectName(QStringLiteral("confirm"));
        confirm->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &PluginFormView::cancel);
        connect(confirm, &QPushButton::clicked, this, &PluginFormView::confirm);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else {
        bottom_->setObjectName(QStringLiteral("actions"));
        auto* row = new QHBoxLayout;
        submit_ = new QPushButton(zand::controlText(qs(form_.action.title)), bottom_);
        submit_->setObjectName(QStringLiteral("submit"));
        submit_->setDefault(true);
        connect(submit_, &QPushButton::clicked, this, &PluginFormView::submit);
        row->addWidget(submit_);
        if (shape.cancelShown) {
            cancel_ = new QPushButton(QStringLiteral("Cancel"), bottom_);
            cancel_->setObjectName(QStringLiteral("cancel"));
            connect(cancel_, &QPushButton::clicked, this, &PluginFormView::cancel);
            row->addWidget(cancel_);
        }
        if (shape.statusShown) {
            status_ = new ElidedLabel(QString(), bottom_);
            status_->setObjectName(QStringLiteral("status"));
            status_->setFont(style::caption());
            row->addWidget(status_, 1);
        } else {
            row->addStretch(1);
        }
        column->addLayout(row);
    }
    layout_->insertWidget(2, bottom_);
}

// The review's buttons sit at the card's foot, which may lie below what the panel shows:
// every scrolling area around the card shows them, the innermost first.
void PluginFormView::bringReviewIntoView() {
    auto* confirm =
        bottom_ != nullptr ? bottom_->findChild<QPushButton*>(QStringLiteral("confirm")) : nullptr;
    if (confirm == nullptr || !isVisible())
        return;
    // The layouts asked for by the new block settle first, so the button has its place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* around = parentWidget(); around != nullptr; around = around->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(around))
            area->ensureWidgetVisible(confirm, 0, 16);
}

void PluginFormView::submit() {
    try {
        runID_ = host_.submitForm(pluginID_, form_, entry_.values);
        error_.reset();
    } catch (const zand::ModuleProblem& problem) {
        error_ = problem.message();
    }
    refresh();
}

void PluginFormView::confirm() {
    if (!runID_)
        return;
    try {
        host_.approveForm(pluginID_, form_, *runID_);
    } catch (const zand::ModuleProblem& problem) {
        error_ = problem.message();
    }
    refresh();
}

void PluginFormView::cancel() {
    if (runID_)
        host_.cancelRun(*runID_);
    refresh();
}

void PluginFormView::cancelReview() {
    if (runID_)
        declineWaiting(host_, *runID_);
}

void PluginFormView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (!shown_) {
        shown_ = true;
        leavePending_ = false;
        // Coming back on screen starts over; an earlier run is no longer followed.
        if (wasShown_ && std::exchange(left_, false))
            reset();
        wasShown_ = true;
    }
}

void PluginFormView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (!isVisible() && shown_) {
        shown_ = false;
        // The stage moves a kept panel into the body it rebuilds: that hides the card,
        // and the layout shows it again by a call it queues. That is not leaving the
        // screen, and the card keeps following its run. So whether it left is decided
        // only after the calls queued by the move have run.
        // A card hidden on its way out is deleted before then: it has left for good, and
        // the decision still comes, on the host's side, never from its destructor.
        leavePending_ = true;
        QObject* const later = QCoreApplication::instance();
        if (later == nullptr)
            return;
        const QPointer<PluginFormView> self(this);
        const std::weak_ptr<PluginFormHost* const> host = host_.lifetime();
        const std::optional<zand::Uuid> run = runID_;
        QMetaObject::invokeMethod(
            later,
            [later, self, host, run] {
                QMetaObject::invokeMethod(
                    later,
                    [self, host, run] {
                        if (self) {
                            if (!self->leavePending_)
                                return;
                            self->leavePending_ = false;
                            self->left_ = true;
                            self->cancelReview();
                            return;
                        }
                        if (const auto alive = host.lock(); alive && run)
                            declineWaiting(**alive, *run);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
}

void PluginFormView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(path, style::white(0.045));
}

} // namespace kyrozand
