#include "Features/Notes/NotesWidgetView.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "Features/Notes/NotesCharacterCount.h"
#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesListModel.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesRelativeDate.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWindowAccessor.h"
#include "Panel/AppearancePainter.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "ShelfPanel.h"
#include "Support/AccessibleControls.h"
#include "Support/FileNoticeBanner.h"
#include "Support/ProgramLocale.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

constexpr int kSidebarWidth = 185;
constexpr std::chrono::milliseconds kTimelineInterval{60000};
constexpr int kCopyConfirmationMs = 1200;
// Notes up to this length are counted at once; a longer one on a thread of its own.
constexpr qsizetype kCountedAtOnce = 64 * 1024;
// How long a long note is counted before the event loop turns, and the parts it is
// counted in.
constexpr int kCountTurnMs = 2;
constexpr qsizetype kCountPart = 4 * 1024;

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

void setForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A symbol drawn at a fixed size, for the empty states.
class SymbolImage final : public QWidget {
public:
    SymbolImage(QString name, double size, QColor color, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
        setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PanelSymbols::paint(painter, name_, QRectF(rect()), color_);
    }

private:
    QString name_;
    QColor color_;
};

// A plain fill behind a child: the list's divider and the editor's rounded ground.
class Fill final : public QWidget {
public:
    Fill(QColor color, double radius, QWidget* parent)
        : QWidget(parent), color_(std::move(color)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), radius_), color_);
    }

private:
    QColor color_;
    double radius_;
};

PanelButton* symbolButton(const QString& symbol, double symbolSize, const QColor& color,
                          const QString& tooltip, QWidget* parent) {
    auto* button = new PanelButton(parent);
    button->setSymbol(symbol);
    button->setSymbolSize(symbolSize);
    button->setToolTip(tooltip);
    // A symbol has no words of its own: assistive technologies read the tooltip's.
    button->setAccessibleName(tooltip);
    setForeground(button, color);
    return button;
}

} // namespace

NotesWidgetView::NotesWidgetView(NotesStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults) {
    build();
    connect(&store_, &NotesStore::textEdited, this, &NotesWidgetView::storeEdited);
    connect(&store_, &NotesStore::notesChanged, this, [this] {
        ensureSelection();
        refresh();
    });
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == kFontSizeKey)
            editor_->setFontSize(fontSize());
        else if (key == kSortOrderKey || key == kSelectedNoteKey)
            refresh();
    });
    // Only the relative dates change with time; once a minute keeps them current.
    timeline_ = new QTimer(this);
    timeline_->setInterval(kTimelineInterval);
    connect(timeline_, &QTimer::timeout, this, &NotesWidgetView::refreshDates);
    timeline_->start();

    countTurns_ = new QTimer(this);
    countTurns_->setSingleShot(true);
    countTurns_->setInterval(0);
    connect(countTurns_, &QTimer::timeout, this, &NotesWidgetView::countPart);

    accessor_ = new NotesWindowAccessor(this);
    accessor_->setOnResolve([this](QWidget* window) {
        hostWindow_ = window;
        Q_EMIT hostWindowChanged(window);
    });
    ensureSelection();
    refresh();
}

NotesWidgetView::~NotesWidgetView() = default;

void NotesWidgetView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Above the list: the line about a notes file that could not be read or saved.
    auto* notice = new FileNoticeBanner(store_.notice(), this);
    notice->setObjectName(QStringLiteral("notesFileNotice"));
    column->addWidget(notice);
    auto* row = new QHBoxLayout;
    column->addLayout(row, 1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(buildSidebar());

    auto* dividerBox = new QWidget(this);
    auto* dividerColumn = new QVBoxLayout(dividerBox);
    dividerColumn->setContentsMargins(0, 2, 0, 2);
    auto* divider = new Fill(white(0.08), 0, dividerBox);
    divider->setFixedWidth(1);
    dividerColumn->addWidget(divider);
    dividerBox->setFixedWidth(1);
    row->addWidget(dividerBox);

    row->addWidget(buildEditorPane(), 1);
}

QWidget* NotesWidgetView::buildSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->setSpacing(6);
    header->addWidget(
        new PanelLabel(QStringLiteral("Notes"), panelFont(12, QFont::DemiBold), white(0.60), 0, sidebar));
    countBadge_ = new PanelButton(sidebar);
    countBadge_->setFont(panelFont(10, QFont::Medium));
    countBadge_->setPadding(QMarginsF(5, 1, 5, 1));
    countBadge_->setHighlight(white(0.08), 8);
    countBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    countBadge_->setFocusPolicy(Qt::NoFocus);
    // A count drawn in a pill, not a control: read out as text that says what it counts.
    AccessibleControls::setRole(countBadge_, QAccessible::StaticText);
    setForeground(countBadge_, white(0.65));
    header->addWidget(countBadge_);
    header->addStretch(1);
    auto* add = symbolButton(QStringLiteral("plus"), 11, white(0.75), QStringLiteral("New note"), sidebar);
    add->setObjectName(QStringLiteral("newNoteButton"));
    add->setFixedSize(20, 20);
    add->setPadding(QMarginsF(4.5, 4.5, 4.5, 4.5));
    add->setHighlight(white(0.10), 10);
    connect(add, &QAbstractButton::clicked, this, &NotesWidgetView::newNote);
    header->addWidget(add);
    column->addLayout(header);

    sidebarPages_ = new QStackedWidget(sidebar);
    auto* empty = new QWidget(sidebarPages_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new SymbolImage(QStringLiteral("note.text"), 22, white(0.30), empty), 0,
                           Qt::AlignHCenter);
    emptyColumn->addWidget(
        new PanelLabel(QStringLiteral("No notes yet"), panelFont(12), white(0.60), 0, empty), 0,
        Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    sidebarPages_->addWidget(empty);

    model_ = new NotesListModel(this);
    list_ = new NotesListView(model_, sidebarPages_);
    connect(list_, &NotesListView::noteClicked, this, &NotesWidgetView::select);
    connect(list_, &NotesListView::duplicateRequested, this, &NotesWidgetView::duplicateNote);
    connect(list_, &NotesListView::copyRequested, this, &NotesWidgetView::copyText);
    connect(list_, &NotesListView::deleteRequested, this, [this](const zand::Uuid& id) {
        if (const auto note = store_.note(id))
            deleteNote(*note);
    });
    sidebarPages_->addWidget(list_);
    // While the file is read: neither "no notes" nor a list yet.
    sidebarPages_->addWidget(new QWidget(sidebarPages_));
    column->addWidget(sidebarPages_, 1);
    return sidebar;
}

QWidget* NotesWidgetView::buildEditorPane() {
    editorPages_ = new QStackedWidget(this);

    auto* page = new QWidget(editorPages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(10);
    edited_ = new PanelLabel(QString(), panelFont(10), white(0.60), 0, page);
    edited_->setObjectName(QStringLiteral("edited"));
    // Its tooltip gives the full date and time.
    edited_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    header->addWidget(edited_);
    header->addStretch(1);
    characters_ = new PanelLabel(QString(), panelFont(10), white(0.60), 0, page);
    header->addWidget(characters_);
    copyButton_ =
        symbolButton(QStringLiteral("doc.on.doc"), 11, white(0.60), QStringLiteral("Copy note"), page);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    copyButton_->setFixedSize(18, 18);
    copyButton_->setPadding(QMarginsF(3.5, 3.5, 3.5, 3.5));
    connect(copyButton_, &QAbstractButton::clicked, this, &NotesWidgetView::copySelectedNote);
    header->addWidget(copyButton_);
    auto* remove =
        symbolButton(QStringLiteral("trash"), 11, white(0.60), QStringLiteral("Delete note"), page);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setFixedSize(18, 18);
    remove->setPadding(QMarginsF(3.5, 3.5, 3.5, 3.5));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (const auto note = selectedNote())
            deleteNote(*note);
    });
    header->addWidget(remove);
    column->addLayout(header);

    auto* ground = new Fill(white(0.06), 10, page);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    editor_ = new NotesEditor(ground);
    editor_->setFontSize(fontSize());
    editor_->setAccessibleName(QStringLiteral("Note"));
    // The ring follows the editor's rounded ground, which the editor fills.
    editor_->setProperty(ZandStyle::focusRadiusProperty, 10.0);
    groundLayout->addWidget(editor_);
    column->addWidget(ground, 1);
    connect(editor_, &NotesEditor::edited, this, &NotesWidgetView::editorEdited);
    connect(editor_, &NotesEditor::replaced, this, &NotesWidgetView::editorReplaced);
    connect(editor_, &NotesEditor::editedAhead, this,
            [this](qsizetype position, qsizetype removed, const QString& added, const QString& whole,
                   std::uint64_t basis) {
                const auto id = selectedID();
                if (!id || shownNote_ != *id || aheadNote_ != *id)
                    return editorEdited(position, removed, added);
                ownEdit_ = true;
                const bool taken = store_.takeEditMadeAhead(*id, basis, position, removed, added, whole);
                ownEdit_ = false;
                if (!taken)
                    return editorEdited(position, removed, added);
                if (const NotesItem* edited = findNote(*id))
                    countWhole(edited->text);
            });
    connect(editor_, &NotesEditor::reshowWanted, this, [this](qsizetype cursor) {
        const auto note = selectedNote();
        if (!note || shownNote_ != note->id)
            return;
        editor_->showText(note->text, true, cursor);
        editorCurrent_ = true;
    });
    editor_->setPasteRoom(pasteRoom());
    // The part of a long note not shown yet is read from the store as it comes in.
    editor_->setTextSource([this]() -> const QString* {
        const NotesItem* note = shownNote_ ? findNote(*shownNote_) : nullptr;
        return note != nullptr ? &note->text : nullptr;
    });
    connect(editor_, &NotesEditor::keyboardWanted, this, &NotesWidgetView::makeHostKey);
    connect(editor_, &NotesEditor::exitCommanded, this, &NotesWidgetView::exitEditor);
    editorPages_->addWidget(page);

    auto* empty = new QWidget(editorPages_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new SymbolImage(QStringLiteral("square.and.pencil"), 26, white(0.30), empty), 0,
                           Qt::AlignHCenter);
    emptyTitle_ = new PanelLabel(QString(), panelFont(13), white(0.60), 0, empty);
    emptyColumn->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    auto* create = new PanelButton(empty);
    create->setObjectName(QStringLiteral("emptyNewNoteButton"));
    create->setText(QStringLiteral("New Note"));
    create->setSymbol(QStringLiteral("plus"));
    create->setSymbolSize(12);
    create->setFont(panelFont(12, QFont::Medium));
    create->setPadding(QMarginsF(12, 6, 12, 6));
    create->setHighlight(white(0.12), 8);
    setForeground(create, Qt::white);
    connect(create, &QAbstractButton::clicked, this, &NotesWidgetView::newNote);
    emptyColumn->addWidget(create, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    editorPages_->addWidget(empty);
    editorPages_->addWidget(new QWidget(editorPages_));
    return editorPages_;
}

double NotesWidgetView::fontSize() const {
    return defaults_.number(kFontSizeKey).value_or(kDefaultFontSize);
}

NotesSortOrder NotesWidgetView::sortOrder() const {
    return notesSortOrder::fromStored(defaults_.text(kSortOrderKey).value_or(QString()));
}

QList<NotesItem> NotesWidgetView::sortedNotes() const {
    return notesSortOrder::sorted(store_.notes(), sortOrder());
}

std::optional<zand::Uuid> NotesWidgetView::selectedID() const {
    return zand::Uuid::parse(defaults_.text(kSelectedNoteKey).value_or(QString()).toStdString());
}

std::optional<NotesItem> NotesWidgetView::selectedNote() const {
    return store_.note(selectedID());
}

bool NotesWidgetView::editorFocused() const {
    return editor_->hasFocus();
}

void NotesWidgetView::setSelectedRaw(const QString& raw) {
    if (defaults_.text(kSelectedNoteKey) != raw)
        defaults_.setText(kSelectedNoteKey, raw);
}

void NotesWidgetView::select(const zand::Uuid& id) {
    setSelectedRaw(QString::fromStdString(id.text()));
}

void NotesWidgetView::ensureSelection() {
    // While the file is read the list is not complete: the remembered note may be in it.
    if (store_.loading() || selectedNote())
        return;
    const QList<NotesItem> sorted = sortedNotes();
    setSelectedRaw(sorted.isEmpty() ? QString() : QString::fromStdString(sorted.first().id.text()));
}

void NotesWidgetView::newNote() {
    const NotesItem note = store_.createNote(QString());
    select(note.id);
    focusEditor();
}

void NotesWidgetView::deleteNote(const NotesItem& note) {
    const auto selected = selectedID();
    const bool wasSelected = selected && *selected == note.id;
    QList<NotesItem> remaining = sortedNotes();
    remaining.removeIf([&](const NotesItem& item) { return item.id == note.id; });
    store_.deleteNote(note.id);
    if (wasSelected)
        setSelectedRaw(remaining.isEmpty() ? QString() : QString::fromStdString(remaining.first().id.text()));
}

void NotesWidgetView::duplicateNote(const zand::Uuid& id) {
    if (const auto copy = store_.duplicateNote(id))
        select(copy->id);
}

void NotesWidgetView::copyText(const zand::Uuid& id) {
    const auto note = store_.note(id);
    if (!note)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(note->text);
}

void NotesWidgetView::copySelectedNote() {
    const auto note = selectedNote();
    if (!note || note->text.isEmpty())
        return;
    copyText(note->id);
    setJustCopied(true);
    // Every press starts its own reset, so the mark goes 1.2 s after the first press.
    QTimer::singleShot(kCopyConfirmationMs, this, [this] { setJustCopied(false); });
}

void NotesWidgetView::setJustCopied(bool copied) {
    justCopied_ = copied;
    copyButton_->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    QColor green(0x30, 0xD1, 0x58);
    green.setAlphaF(0.9f);
    setForeground(copyButton_, copied ? green : white(0.60));
}

void NotesWidgetView::focusEditor() {
    makeHostKey();
    // On a later turn, once the new note's editor is showing.
    QTimer::singleShot(0, this, [this] {
        editorPages_->setCurrentIndex(selectedNote() ? 0 : 1);
        editor_->setFocus(Qt::OtherFocusReason);
        makeHostKey();
    });
}

void NotesWidgetView::makeHostKey() {
    QWidget* window = hostWindow_.data();
    if (window == nullptr)
        return;
    if (auto* panel = qobject_cast<ShelfPanel*>(window)) {
        panel->takeKeyboard();
        return;
    }
    if (!window->isActiveWindow())
        window->activateWindow();
}

void NotesWidgetView::exitEditor() {
    // Only the editor lets go of the keyboard; the window stays the one receiving keys.
    if (QWidget* focused = editor_->window()->focusWidget())
        focused->clearFocus();
    editor_->clearFocus();
}

const NotesItem* NotesWidgetView::findNote(const zand::Uuid& id) const {
    // By reference: a copy would share the text, and the next edit would copy it whole.
    for (const NotesItem& note : store_.notes())
        if (note.id == id)
            return &note;
    return nullptr;
}

void NotesWidgetView::editorEdited(qsizetype position, qsizetype removed, const QString& added) {
    const auto id = selectedID();
    if (!id)
        return;
    const NotesItem* note = findNote(*id);
    if (note == nullptr || shownNote_ != *id) {
        editorReplaced(editor_->wholeText());
        return;
    }
    // A long edit (a paste, a large part deleted) is counted anew, a part at a turn.
    if (removed + added.size() > kCountedAtOnce) {
        ownEdit_ = true;
        const bool applied = store_.editText(*id, position, removed, added);
        ownEdit_ = false;
        if (!applied) {
            editorReplaced(editor_->wholeText());
            return;
        }
        if (const NotesItem* edited = findNote(*id))
            countWhole(edited->text);
        return;
    }
    // Only the part around the edit is counted, before and after it.
    const notesCharacterCount::Span span = notesCharacterCount::around(note->text, position, removed);
    const bool counted = countFollows(span.start, span.end, added.size() - removed);
    const qint64 before =
        counted
            ? notesCharacterCount::whole(QStringView(note->text).sliced(span.start, span.end - span.start))
            : 0;
    const qint64 countBefore = shownCount_;
    ownEdit_ = true;
    const bool applied = store_.editText(*id, position, removed, added);
    ownEdit_ = false;
    if (!applied) {
        // The editor and the store disagree about the text: the editor's stands.
        editorReplaced(editor_->wholeText());
        return;
    }
    if (!counted) {
        showCount();
        return;
    }
    if (const NotesItem* edited = findNote(*id)) {
        const qsizetype end = span.end - removed + added.size();
        shownCount_ =
            countBefore - before +
            notesCharacterCount::whole(QStringView(edited->text).sliced(span.start, end - span.start));
        showCount();
    }
}

void NotesWidgetView::editorReplaced(const QString& text) {
    const auto id = selectedID();
    if (!id)
        return;
    // The editor shows this text already; it is counted whole.
    ownEdit_ = true;
    store_.updateText(text, *id);
    ownEdit_ = false;
    if (shownNote_ == *id && findNote(*id) != nullptr) {
        editorCurrent_ = true;
        countWhole(text);
    }
}

void NotesWidgetView::storeEdited(const zand::Uuid& id, qsizetype position, const QString& removed,
                                  const QString& added) {
    // This widget's own edit is on screen already, and counted by its sender.
    if (ownEdit_ || shownNote_ != id || !editorCurrent_)
        return;
    if (!editor_->applyEdit(position, removed.size(), added)) {
        editorCurrent_ = false;
        return;
    }
    const NotesItem* note = findNote(id);
    if (note == nullptr)
        return;
    if (removed.size() + added.size() > kCountedAtOnce) {
        countWhole(note->text);
        return;
    }
    // The count follows by the part around the edit: after it in the note's text now,
    // before it in the same part with the removed characters back in place.
    const QStringView text(note->text);
    const notesCharacterCount::Span span = notesCharacterCount::around(text, position, added.size());
    const qsizetype addedEnd = position + added.size();
    if (!countFollows(span.start, span.end - added.size() + removed.size(), added.size() - removed.size())) {
        showCount();
        return;
    }
    const QString before = text.sliced(span.start, position - span.start).toString() + removed +
                           text.sliced(addedEnd, span.end - addedEnd).toString();
    shownCount_ += notesCharacterCount::whole(text.sliced(span.start, span.end - span.start)) -
                   notesCharacterCount::whole(before);
    showCount();
}

void NotesWidgetView::countWhole(const QString& text) {
    countTurns_->stop();
    if (text.size() <= kCountedAtOnce) {
        countedTo_ = -1;
        shownCount_ = notesCharacterCount::whole(text);
        showCount();
        return;
    }
    // A long note is counted a part at a turn, where the store keeps it: a copy handed to
    // another thread would share the note's text until it was made, and a key typed
    // meanwhile would copy the whole note on the main thread. The edits made meanwhile
    // before the counted part's end are counted as they come, and the two add up.
    shownCount_ = 0;
    countedTo_ = 0;
    countTurns_->start();
    showCount();
}

void NotesWidgetView::countPart() {
    const NotesItem* note = shownNote_ ? findNote(*shownNote_) : nullptr;
    if (note == nullptr || countedTo_ < 0) {
        countedTo_ = -1;
        return;
    }
    const QStringView text(note->text);
    QElapsedTimer turn;
    turn.start();
    while (countedTo_ < text.size() && turn.elapsed() < kCountTurnMs) {
        const qsizetype end = notesCharacterCount::partEnd(text, countedTo_, kCountPart);
        shownCount_ += notesCharacterCount::whole(text.sliced(countedTo_, end - countedTo_));
        countedTo_ = end;
    }
    if (countedTo_ < text.size()) {
        countTurns_->start();
        return;
    }
    countedTo_ = -1;
    showCount();
}

bool NotesWidgetView::countFollows(qsizetype spanStart, qsizetype spanEnd, qsizetype delta) {
    if (countedTo_ < 0 || spanEnd <= countedTo_) {
        if (countedTo_ >= 0)
            countedTo_ += delta;
        return true;
    }
    if (spanStart >= countedTo_)
        return false;
    // Across the counted part's end: counted again from the start.
    shownCount_ = 0;
    countedTo_ = 0;
    countTurns_->start();
    return false;
}

void NotesWidgetView::showCount() {
    const NotesItem* note = shownNote_ ? findNote(*shownNote_) : nullptr;
    const bool empty = note == nullptr || note->text.isEmpty();
    // A long note's count shows once it is known.
    characters_->setVisible(!empty && countedTo_ < 0);
    if (!empty)
        characters_->setText(
            ProgramLocale::count(shownCount_, QStringLiteral("character"), QStringLiteral("characters")));
    copyButton_->setEnabled(!empty);
    if (!justCopied_)
        setForeground(copyButton_, empty ? white(0.25) : white(0.60));
}

void NotesWidgetView::refresh() {
    const QList<NotesItem> sorted = sortedNotes();
    model_->setNotes(sorted);
    model_->setSelected(selectedID());
    // The banner says the notes are being read; the empty states would say there are none.
    const bool waiting = store_.loading() && sorted.isEmpty();
    sidebarPages_->setCurrentIndex(waiting ? 2 : sorted.isEmpty() ? 0 : 1);
    countBadge_->setVisible(!sorted.isEmpty());
    countBadge_->setText(QString::number(sorted.size()));
    countBadge_->setAccessibleName(sorted.size() == 1 ? QStringLiteral("1 note")
                                                      : QStringLiteral("%1 notes").arg(sorted.size()));

    const auto note = selectedNote();
    if (!note) {
        emptyTitle_->setText(store_.notes().isEmpty() ? QStringLiteral("Jot something down")
                                                      : QStringLiteral("No note selected"));
        editorPages_->setCurrentIndex(waiting ? 2 : 1);
        return;
    }
    editorPages_->setCurrentIndex(0);
    showEdited(*note);
    // Every edit of the shown note reached the editor as its part, and its count with
    // it: the text is not taken again.
    if (shownNote_ == note->id && editorCurrent_) {
        showCount();
        return;
    }
    const bool sameNote = shownNote_ == note->id;
    shownNote_ = note->id;
    editor_->showText(note->text, sameNote);
    editorCurrent_ = true;
    countWhole(note->text);
}

NotesEditor::PasteRoom NotesWidgetView::pasteRoom() const {
    NotesEditor::PasteRoom room;
    room.bytes = NotesStore::kFileSizeLimit;
    room.tooLarge = [](const QString& what) {
        QString sentence = QStringLiteral("%1 is too large for your notes (they are kept in one file of at "
                                          "most 64 MiB). Nothing was pasted.")
                               .arg(what);
        sentence[0] = sentence[0].toUpper();
        return sentence;
    };
    room.basis = [this]() -> std::pair<QString, std::uint64_t> {
        const auto id = selectedID();
        const NotesItem* note = id ? findNote(*id) : nullptr;
        // The count of changes says nothing of which note: a selection changed meanwhile
        // is no change of the store.
        aheadNote_ = note != nullptr ? id : std::nullopt;
        return {note != nullptr ? note->text : QString(), store_.changes()};
    };
    room.fits = [this] {
        // The notes as they are now: their texts are shared with the store, not copied.
        return std::function<bool(const QString&)>([notes = store_.notes()](const QString& text) {
            return NotesStore::fileSize(notes) + NotesStore::textSize(text) <= NotesStore::kFileSizeLimit;
        });
    };
    return room;
}

void NotesWidgetView::refreshDates() {
    list_->viewport()->update();
    if (const auto note = selectedNote())
        showEdited(*note);
}

void NotesWidgetView::showEdited(const NotesItem& note) {
    edited_->setText(NotesRelativeDate::editedLine(note.updatedAt, zand::Date::now()));
    const QString at = NotesRelativeDate::editedAt(note.updatedAt);
    edited_->setToolTip(at);
    edited_->setAccessibleDescription(at);
}

} // namespace kyrozand
