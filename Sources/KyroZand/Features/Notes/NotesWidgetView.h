#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesItem.h"
#include "Features/Notes/NotesSortOrder.h"

class QStackedWidget;
class QTimer;

namespace kyrozand {

class NotesListModel;
class NotesListView;
class NotesStore;
class NotesWindowAccessor;
class PanelButton;
class PanelLabel;
class UserDefaults;

// The notes tool of the open panel: the list of all notes on the left, the editor of
// the selected note on the right. The notes belong to the store; the widget keeps the
// selection in the user defaults ("notes.selectedNoteID"), so every panel showing the
// widget selects the same note, and reads the font size and order from there too.
// Everything else (focus, the hosting window, the copy confirmation) is its own.
class NotesWidgetView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFontSizeKey = QStringLiteral("notes.fontSize");
    static inline const QString kSortOrderKey = QStringLiteral("notes.sortOrder");
    static inline const QString kSelectedNoteKey = QStringLiteral("notes.selectedNoteID");
    static constexpr double kDefaultFontSize = 13;

    NotesWidgetView(NotesStore& store, UserDefaults& defaults, QWidget* parent = nullptr);
    ~NotesWidgetView() override;

    [[nodiscard]] QList<NotesItem> sortedNotes() const;
    [[nodiscard]] NotesSortOrder sortOrder() const;
    [[nodiscard]] std::optional<zand::Uuid> selectedID() const;
    [[nodiscard]] std::optional<NotesItem> selectedNote() const;
    [[nodiscard]] double fontSize() const;

    void ensureSelection();
    void newNote();
    void deleteNote(const NotesItem& note);
    void duplicateNote(const zand::Uuid& id);
    void copyText(const zand::Uuid& id);
    void copySelectedNote();
    void select(const zand::Uuid& id);
    void focusEditor();

    [[nodiscard]] QWidget* hostWindow() const { return hostWindow_.data(); }
    [[nodiscard]] bool editorFocused() const;
    [[nodiscard]] bool justCopied() const { return justCopied_; }
    [[nodiscard]] NotesEditor* editor() const { return editor_; }
    [[nodiscard]] NotesListView* listView() const { return list_; }

Q_SIGNALS:
    void hostWindowChanged(QWidget* window);

private:
    void build();
    QWidget* buildSidebar();
    QWidget* buildEditorPane();
    void refresh();
    void refreshDates();
    // The line about the selected note's last edit, with its full date as the tooltip.
    void showEdited(const NotesItem& note);
    void setSelectedRaw(const QString& raw);
    void setJustCopied(bool copied);
    void makeHostKey();
    void exitEditor();
    void editorEdited(qsizetype position, qsizetype removed, const QString& added);
    void editorReplaced(const QString& text);
    // An edit of a note's text made anywhere; the editor follows one made elsewhere.
    void storeEdited(const zand::Uuid& id, qsizetype position, const QString& removed, const QString& added);
    // Counts the shown note's characters anew: a long note a part at a turn.
    void countWhole(const QString& text);
    void countPart();
    // Whether the count follows an edit whose counted span is [spanStart, spanEnd) of the
    // text before it, and which changes its length by `delta`: while a long note is
    // counted, only an edit before the counted part's end is; one across it starts the
    // count again.
    [[nodiscard]] bool countFollows(qsizetype spanStart, qsizetype spanEnd, qsizetype delta);
    [[nodiscard]] const NotesItem* findNote(const zand::Uuid& id) const;
    void showCount();
    // What a paste into the editor may add: the notes' file is read back only up to its
    // limit, so a paste that would take it past that is refused before anything changes.
    [[nodiscard]] NotesEditor::PasteRoom pasteRoom() const;

    NotesStore& store_;
    UserDefaults& defaults_;
    NotesListModel* model_ = nullptr;
    NotesListView* list_ = nullptr;
    QStackedWidget* sidebarPages_ = nullptr;
    QStackedWidget* editorPages_ = nullptr;
    PanelButton* countBadge_ = nullptr;
    PanelLabel* edited_ = nullptr;
    PanelLabel* characters_ = nullptr;
    PanelLabel* emptyTitle_ = nullptr;
    PanelButton* copyButton_ = nullptr;
    NotesEditor* editor_ = nullptr;
    NotesWindowAccessor* accessor_ = nullptr;
    QTimer* timeline_ = nullptr;
    QPointer<QWidget> hostWindow_;
    bool justCopied_ = false;
    // The note the editor shows, so that another note's text starts with the cursor at
    // its beginning.
    std::optional<zand::Uuid> shownNote_;
    // The shown note's character count, kept up to date edit by edit while the user types.
    qint64 shownCount_ = 0;
    // The note whose text a long paste's outcome is laid out from (the editor asks for
    // it through its paste room, which reads the widget as it is).
    mutable std::optional<zand::Uuid> aheadNote_;
    // A long note's count under way: where it has reached (-1: none under way), and the
    // turns that go on with it.
    qsizetype countedTo_ = -1;
    QTimer* countTurns_ = nullptr;
    // The editor holds the shown note's text as the store has it: edits reach it as
    // parts. False when one could not, and the next refresh shows the note whole.
    bool editorCurrent_ = false;
    // The store is changing the shown note's text from this editor: the editor shows the
    // change already, and the count follows it by the edited part alone.
    bool ownEdit_ = false;
};

} // namespace kyrozand
