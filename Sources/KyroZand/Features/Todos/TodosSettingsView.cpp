#include "Features/Todos/TodosSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Features/Todos/TodosStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

const TodosSettingsView::Choice TodosSettingsView::kChoices[7] = {
    {"After 1 hour", 1},  {"After 6 hours", 6},  {"After 12 hours", 12}, {"After 24 hours", 24},
    {"After 2 days", 48}, {"After 1 week", 168}, {"Never", 0},
};

namespace {

QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One grouped section of the form: a heading over a rounded box of rows, and an
// optional footer under it.
QVBoxLayout* section(const QString& heading, const QString& footer, QVBoxLayout* column, QWidget* parent) {
    auto* title = plainText(heading, parent);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("group"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#group { background-color: rgba(255,255,255,13); border-radius: 8px; }"));
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(10);
    column->addWidget(frame);
    if (!footer.isEmpty()) {
        auto* note = plainText(footer, parent);
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        note->setFont(small);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        note->setPalette(palette);
        column->addWidget(note);
    }
    column->addSpacing(12);
    return rows;
}

QHBoxLayout* labelledRow(const QString& text, QVBoxLayout* rows, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(plainText(text, parent));
    row->addStretch(1);
    rows->addLayout(row);
    return row;
}

} // namespace

TodosSettingsView::TodosSettingsView(TodosStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);

    QVBoxLayout* general =
        section(QStringLiteral("To-dos"),
                QStringLiteral("Completed to-dos stay visible (struck through) until the auto-archive delay "
                               "passes, then move to the archive."),
                column, body);
    delay_ = new QComboBox(body);
    {
        // Filling the picker is no choice of the user's.
        const QSignalBlocker quiet(delay_);
        for (const Choice& choice : kChoices)
            delay_->addItem(QString::fromUtf8(choice.label), choice.hours);
    }
    labelledRow(QStringLiteral("Auto-archive completed"), general, body)->addWidget(delay_);
    showArchived_ = new QCheckBox(QStringLiteral("Show archived section in widget"), body);
    general->addWidget(showArchived_);

    QVBoxLayout* archive = section(QStringLiteral("Archive"), QString(), column, body);
    count_ = plainText(QString(), body);
    labelledRow(QStringLiteral("Archived items"), archive, body)->addWidget(count_);
    clear_ = new QPushButton(QStringLiteral("Clear Archive"), body);
    // Destructive: drawn in red, as the platform draws destructive buttons.
    clear_->setStyleSheet(
        QStringLiteral("QPushButton { color: #FF453A; } QPushButton:disabled { color: gray; }"));
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(clear_);
    clearRow->addStretch(1);
    archive->addLayout(clearRow);
    column->addStretch(1);

    showDelay();
    showArchive();
    connect(delay_, &QComboBox::currentIndexChanged, this, &TodosSettingsView::delayChosen);
    connect(showArchived_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBoolean(TodosStore::kShowArchivedKey, on); });
    connect(clear_, &QPushButton::clicked, this, [this] { store_.clearArchive(); });
    connect(&store_, &TodosStore::changed, this, &TodosSettingsView::showArchive);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == TodosStore::kAutoArchiveHoursKey)
            showDelay();
        else if (key == TodosStore::kShowArchivedKey)
            showArchive();
    });
}

void TodosSettingsView::showDelay() {
    // What the picker shows follows the stored value; a value that is none of the
    // choices selects none.
    const double hours =
        defaults_.number(TodosStore::kAutoArchiveHoursKey).value_or(TodosStore::kDefaultArchiveHours);
    int index = -1;
    for (int i = 0; i < delay_->count(); ++i)
        if (delay_->itemData(i).toDouble() == hours)
            index = i;
    const QSignalBlocker quiet(delay_);
    delay_->setCurrentIndex(index);
}

void TodosSettingsView::showArchive() {
    {
        const QSignalBlocker quiet(showArchived_);
        showArchived_->setChecked(defaults_.boolean(TodosStore::kShowArchivedKey).value_or(true));
    }
    count_->setText(QString::number(store_.archived().size()));
    clear_->setEnabled(!store_.archived().empty());
}

void TodosSettingsView::delayChosen(int index) {
    if (index < 0)
        return;
    defaults_.setNumber(TodosStore::kAutoArchiveHoursKey, delay_->itemData(index).toDouble());
    // A shorter delay archives what is already due at once.
    store_.archiveSweep(store_.now());
}

} // namespace kyrozand
