/*
 * Drives the notes views, the editor, the settings pane and the window accessor with real Qt
 * widgets, and checks what the store and the saved defaults hold afterwards. Most tests open a
 * store on a temporary notes file, build one or two views over that store and one set of defaults,
 * act through key events, wheel events or store calls, and then compare the editor, the store's
 * text and the shown count. Long texts reach an editor over several turns of the event loop, so
 * those tests wait for it to show the whole before comparing. The store must be opened, or its
 * opening started, before a view is built on it.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesSettingsView.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Notes/NotesWindowAccessor.h"
#include "Notes/NotesTestSupport.h"
#include "Panel/PanelLabel.h"
#include "Support/FileNoticeBanner.h"
#include "Support/HeldReadings.h"
#include "Support/ProgramLocale.h"
#include "Support/UserDefaults.h"
#include "zand/Text.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using testing::NotesFixture;
using testing::waitUntil;

// Members are destroyed from the last to the first, so window_ and the view inside it go before
// defaults_ and f_, on which the view was built. Keep that order when adding members.
class NotesWidget : public ::testing::Test {
protected:
    // Each test gets its own defaults file in a fresh temporary directory, so no selection or sort
    // order leaks from one test into the next. The store is not opened here: a test may first
    // write a notes file or set defaults that the opening or the view should find.
    void SetUp() override {
        defaults_ = std::make_unique<UserDefaults>(home_.filePath(QStringLiteral("defaults.json")));
    }
    // Needs f_ opened, or its opening started, beforehand. A second call replaces window_, which
    // deletes the earlier view, so references from the first call must not be used after it.
    NotesWidgetView& show() {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        widget_ = new NotesWidgetView(f_.store(), *defaults_, window_.get());
        layout->addWidget(widget_);
        window_->resize(640, 300);
        window_->show();
        // The view learns of its window on a later turn of the event loop, so returning at once
        // would hand the test a view that does not yet know its host. The wait also runs other
        // queued work; a test that needs the state before any such turn has to build its own
        // window.
        EXPECT_TRUE(waitUntil([&] { return widget_->hostWindow() == window_.get(); }));
        return *widget_;
    }
    // Reads the remembered selection from the defaults, not from the view, so it shows what a view
    // built later would find. A missing key and a stored empty text both come back as an empty
    // string.
    QString selectedRaw() const {
        return defaults_->text(NotesWidgetView::kSelectedNoteKey).value_or(QString());
    }
    // Takes the last stacked widget found under the view. Page 0 is the editor and page 1 what is
    // shown with no note selected; another stack added after this one in the view would change the
    // answer.
    int editorPage() const { return widget_->findChildren<QStackedWidget*>().last()->currentIndex(); }
    // Asks for visibility relative to the view, which also works for a view that was never shown
    // on screen. It looks for the plural ending, so a note of exactly one character, whose label
    // reads in the singular, gives the "<no count>" answer.
    static QString countOf(const NotesWidgetView& widget) {
        for (const PanelLabel* label : widget.findChildren<PanelLabel*>())
            if (label->isVisibleTo(&widget) && label->text().endsWith(QStringLiteral(" characters")))
                return label->text();
        return QStringLiteral("<no count>");
    }
    // Counts the store's full text afresh, as the yardstick for a count the view may have kept up
    // edit by edit. The id must name a note in the store, since the result of the lookup is
    // dereferenced unchecked.
    QString wholeCount(const zand::Uuid& id) {
        return ProgramLocale::count(
            static_cast<qint64>(zand::text::characterCount(f_.store().note(id)->text.toStdString())),
            QStringLiteral("character"), QStringLiteral("characters"));
    }

    QTemporaryDir home_;
    NotesFixture f_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_ through Qt's parent link, so it is valid only while window_ lives; null
    // until show() is called.
    NotesWidgetView* widget_ = nullptr;
};

TEST_F(NotesWidget, NewNoteFromTheEmptyStateIsSelectedAndTakesTyping) {
    f_.open();
    NotesWidgetView& widget = show();
    EXPECT_EQ(selectedRaw(), QString());
    EXPECT_EQ(editorPage(), 1);
    // With no notes stored the view starts on page 1. One call has to create the note, select it,
    // turn to the editor page and, a little later, give the editor the keyboard.
    widget.newNote();
    ASSERT_EQ(f_.store().notes().size(), 1);
    EXPECT_EQ(selectedRaw(), QString::fromStdString(f_.store().notes().first().id.text()));
    EXPECT_EQ(editorPage(), 0);
    // Focus can arrive on a later turn of the event loop, hence a wait where the selection and the
    // page are checked at once.
    ASSERT_TRUE(waitUntil([&] { return widget.editorFocused(); }));
    QTest::keyClicks(widget.editor(), QStringLiteral("hi"));
    EXPECT_EQ(f_.store().notes().first().text, QStringLiteral("hi"));
    // Escape lets go of the keyboard; later keys change nothing.
    QTest::keyClick(widget.editor(), Qt::Key_Escape);
    EXPECT_FALSE(widget.editorFocused());
    // Sent to the window and not to the editor, as keys would go once the editor has let go of the
    // focus.
    QTest::keyClicks(window_.get(), QStringLiteral("zz"));
    EXPECT_EQ(f_.store().notes().first().text, QStringLiteral("hi"));
}

TEST_F(NotesWidget, AStaleOrMalformedSelectionFallsBackToTheTopOfTheOrder) {
    f_.writeFile(R"([
      {"createdAt":"2026-01-01T00:00:00Z","id":"11111111-1111-4111-8111-111111111111","text":"b","updatedAt":"2026-01-01T00:00:00Z"},
      {"createdAt":"2026-01-02T00:00:00Z","id":"22222222-2222-4222-8222-222222222222","text":"a","updatedAt":"2026-01-02T00:00:00Z"}])");
    f_.open();
    // The first value does not parse as an id at all; the second is well formed but names no note
    // in the file. Both have to end the same way.
    for (const QString& stored :
         {QStringLiteral("not a uuid"), QStringLiteral("33333333-3333-4333-8333-333333333333")}) {
        defaults_->setText(NotesWidgetView::kSelectedNoteKey, stored);
        defaults_->setText(NotesWidgetView::kSortOrderKey, QStringLiteral("byColour"));
        // Never shown: the selection is settled and written back to the defaults by the
        // constructor alone. The unknown sort order "byColour" must not get in the way of finding
        // a top note.
        NotesWidgetView widget(f_.store(), *defaults_);
        EXPECT_EQ(selectedRaw(), QStringLiteral("22222222-2222-4222-8222-222222222222"));
    }
    // An empty selection counts as none. Under "alphabetical" the text "a" comes before "b", so
    // the top is again the note whose id starts with 2, which is also the newer one.
    defaults_->setText(NotesWidgetView::kSelectedNoteKey, QString());
    defaults_->setText(NotesWidgetView::kSortOrderKey, QStringLiteral("alphabetical"));
    NotesWidgetView widget(f_.store(), *defaults_);
    EXPECT_EQ(selectedRaw(), QStringLiteral("22222222-2222-4222-8222-222222222222"));
}

TEST_F(NotesWidget, DeletingTheSelectedNoteSelectsTheTopOfTheRest) {
    f_.writeFile(R"([
      {"createdAt":"2026-01-01T00:00:00Z","id":"11111111-1111-4111-8111-111111111111","text":"a","updatedAt":"2026-01-03T00:00:00Z"},
      {"createdAt":"2026-01-02T00:00:00Z","id":"22222222-2222-4222-8222-222222222222","text":"b","updatedAt":"2026-01-02T00:00:00Z"},
      {"createdAt":"2026-01-03T00:00:00Z","id":"33333333-3333-4333-8333-333333333333","text":"c","updatedAt":"2026-01-01T00:00:00Z"}])");
    f_.open();
    defaults_->setText(NotesWidgetView::kSelectedNoteKey,
                       QStringLiteral("22222222-2222-4222-8222-222222222222"));
    NotesWidgetView widget(f_.store(), *defaults_);
    // Deletes a note that is not selected, so the selection has to stay on the second note.
    // Deleting the second then leaves only the first to fall back to, and deleting that one
    // empties both the list and the remembered selection.
    widget.deleteNote(*f_.store().note(zand::Uuid::parse("33333333-3333-4333-8333-333333333333")));
    EXPECT_EQ(selectedRaw(), QStringLiteral("22222222-2222-4222-8222-222222222222"));
    widget.deleteNote(*widget.selectedNote());
    EXPECT_EQ(selectedRaw(), QStringLiteral("11111111-1111-4111-8111-111111111111"));
    widget.deleteNote(*widget.selectedNote());
    EXPECT_EQ(selectedRaw(), QString());
    EXPECT_TRUE(f_.store().notes().isEmpty());
}

TEST_F(NotesWidget, AChangeFromElsewhereKeepsTheCursorAndDuplicateIdsShowOneRowEach) {
    const char* note =
        R"({"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"hello world","updatedAt":"2026-01-02T03:04:05Z"})";
    // The same record twice, so two notes share one id. The model must still give two rows, which
    // it could not if it kept its rows by id.
    f_.writeFile(QByteArray("[") + note + "," + note + "]");
    f_.open();
    NotesWidgetView& widget = show();
    EXPECT_EQ(widget.listView()->model()->rowCount(), 2);
    QTextCursor cursor = widget.editor()->textCursor();
    // Position 5 is right behind "hello", exactly where the store's new text gains its comma. A
    // cursor standing at the point of an insertion stays in front of it, so 5 is expected again;
    // setting the whole text anew would have sent the cursor to 0.
    cursor.setPosition(5);
    widget.editor()->setTextCursor(cursor);
    f_.store().updateText(QStringLiteral("hello, world"), widget.selectedNote()->id);
    EXPECT_EQ(widget.editor()->toPlainText(), QStringLiteral("hello, world"));
    EXPECT_EQ(widget.editor()->textCursor().position(), 5);
}

// The editor hands the store only the part it changed, and the count follows by that
// part alone; typing, deleting, replacing, pasting, undo and redo all leave the store's
// text as the editor reads and the count as a count of the whole. A text the document
// reads its own way (CR LF, a lone CR, a no-break space) takes that form at the first
// edit, as when the whole text was handed over.
TEST_F(NotesWidget, EditsReachTheStoreByTheirPartAndTheCountFollows) {
    f_.open();
    // Mixes what makes a count by part hard: two kinds of line end, an emoji with a skin tone, a
    // flag made of two code points and a letter with a separate accent. An edit next to one of
    // these can change how its neighbours combine, so the edited characters alone do not give the
    // new count.
    f_.store().createNote(QStringLiteral("caf\u00e9 one\r\ntwo\rthree \U0001F44D\U0001F3FD "
                                         "\U0001F1E9\U0001F1EA e\u0301 \u00a0x\n\u672b\u5c3e"));
    NotesWidgetView& widget = show();
    NotesEditor* editor = widget.editor();
    const auto shownCount = [&] {
        for (const PanelLabel* label : widget.findChildren<PanelLabel*>())
            if (label->isVisible() && label->text().endsWith(QStringLiteral(" characters")))
                return label->text();
        return QStringLiteral("<no count>");
    };
    const auto wholeCount = [&] {
        const QString& text = f_.store().notes().first().text;
        return QString::number(zand::text::characterCount(text.toStdString())) +
               QStringLiteral(" characters");
    };
    // Positions are in UTF-16 units, as QTextCursor counts them. Without an anchor the cursor is
    // set twice to the same place and nothing is selected; moveTo(3, 9) selects from 3 to 9 with
    // the cursor at the front.
    const auto moveTo = [&](int position, int anchor = -1) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // The steps build on one another: each starts from the text the one before it left, and redo
    // has something to do only because undo came right before it. Adding or moving a step changes
    // what the later positions point at.
    const Step steps[] = {
        {"type at the end",
         [&] {
             editor->moveCursor(QTextCursor::End);
             QTest::keyClicks(editor, QStringLiteral("ab"));
         }},
        {"type at the start",
         [&] {
             moveTo(0);
             QTest::keyClicks(editor, QStringLiteral("Z"));
         }},
        {"delete before a flag",
         [&] {
             // The flag is two surrogate pairs, four UTF-16 units, so adding 4 puts the cursor
             // just behind it when Backspace is pressed.
             moveTo(
                 static_cast<int>(editor->toPlainText().indexOf(QStringLiteral("\U0001F1E9\U0001F1EA")) + 4));
             QTest::keyClick(editor, Qt::Key_Backspace);
         }},
        {"join two lines",
         [&] {
             moveTo(static_cast<int>(editor->toPlainText().indexOf(QLatin1Char('\n'))));
             QTest::keyClick(editor, Qt::Key_Delete);
         }},
        {"a new line between a letter and its accent",
         [&] {
             // The cursor goes between the letter e and the accent U+0301, and Return parts what
             // was one visible character. The accent is then left standing at the start of a line.
             moveTo(static_cast<int>(editor->toPlainText().indexOf(QChar(0x0301))));
             QTest::keyClick(editor, Qt::Key_Return);
         }},
        {"replace a selection",
         [&] {
             moveTo(3, 9);
             QTest::keyClicks(editor, QStringLiteral("q"));
         }},
        {"paste lines",
         [&] {
             // The pasted text carries a no-break space, which the document's plain text gives
             // back as an ordinary space; the store has to end up with that same reading.
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted\nlines \U0001F600\u00a0end"));
             moveTo(5);
             QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
         }},
        {"undo", [&] { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); }},
        {"redo", [&] { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"delete everything",
         [&] {
             QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(editor, Qt::Key_Delete);
         }},
        {"type into the empty note", [&] { QTest::keyClicks(editor, QStringLiteral("again")); }},
    };
    for (const Step& step : steps) {
        // Guards the step itself: a key that did nothing would leave the editor and the store in
        // agreement, and the checks below would pass without having tested an edit.
        const QString before = editor->toPlainText();
        step.act();
        EXPECT_NE(editor->toPlainText(), before) << step.what << ": nothing changed";
        EXPECT_EQ(f_.store().notes().first().text, editor->toPlainText()) << step.what;
        if (!editor->toPlainText().isEmpty()) {
            EXPECT_EQ(shownCount(), wholeCount()) << step.what;
        }
    }
}

// Two views of one note: an edit in either reaches the other's editor as its part, never
// as the whole text again. The other's cursor follows the text (it moves with what was
// put in before it), its count follows, and its undo cannot take back the other's edit.
TEST_F(NotesWidget, AnotherViewsEditReachesThisEditorAsItsPart) {
    f_.open();
    // A no-break space reads as a space in the editor: the first edit hands the whole
    // text over, which still reaches the other view as its part.
    const NotesItem note =
        f_.store().createNote(QStringLiteral("hello\u00a0world second \U0001F44D\U0001F3FD line"));
    NotesWidgetView& one = show();
    // Built on the same store and defaults as the first view, so both select the one note. It is
    // never shown; its edits and counts have to follow all the same.
    NotesWidgetView two(f_.store(), *defaults_);
    NotesEditor* typed = one.editor();
    NotesEditor* other = two.editor();
    const auto moveTo = [](NotesEditor* editor, int position, int anchor = -1) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    moveTo(other, 8);
    struct Step {
        const char* what;
        std::function<void()> act;
        // Where the other view's cursor has to stand after the step, in UTF-16 units from the
        // start of the note.
        int otherCursor;
    };
    // Traced from the other's cursor at 8: X typed at 2 pushes it to 9, and YZ at 3 to 11. Text
    // put in exactly at 11, or after it, leaves it at 11. Replacing 6 to 12 removes the text
    // around it, which drops it to 6. The paste at 0 is six units long and moves it to 12, and
    // undoing the paste brings it back to 6.
    const Step steps[] = {
        {"the first key hands over the whole text",
         [&] {
             moveTo(typed, 2);
             QTest::keyClicks(typed, QStringLiteral("X"));
         },
         9},
        {"typing before the other's cursor", [&] { QTest::keyClicks(typed, QStringLiteral("YZ")); }, 11},
        {"typing at the other's cursor",
         [&] {
             moveTo(typed, 11);
             QTest::keyClicks(typed, QStringLiteral("ab"));
         },
         11},
        {"typing after it",
         [&] {
             typed->moveCursor(QTextCursor::End);
             QTest::keyClicks(typed, QStringLiteral("!"));
         },
         11},
        {"a selection over the other's cursor replaced",
         [&] {
             moveTo(typed, 12, 6);
             QTest::keyClicks(typed, QStringLiteral("-"));
         },
         6},
        {"a joined skin tone split",
         [&] {
             // 0xD83C is the first unit of the skin tone, while the thumb before it starts with
             // 0xD83D. The search therefore lands between the two, and Return splits one visible
             // emoji into two.
             moveTo(typed, static_cast<int>(typed->toPlainText().indexOf(QChar(0xD83C))));
             QTest::keyClick(typed, Qt::Key_Return);
         },
         6},
        {"pasted lines",
         [&] {
             // Six units: p, the line end, q, a space and the two halves of the emoji.
             QGuiApplication::clipboard()->setText(QStringLiteral("p\nq \U0001F600"));
             moveTo(typed, 0);
             QTest::keyClick(typed, Qt::Key_V, Qt::ControlModifier);
         },
         12},
        {"undone in the first", [&] { QTest::keyClick(typed, Qt::Key_Z, Qt::ControlModifier); }, 6},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(typed->toPlainText(), f_.store().note(note.id)->text) << step.what;
        EXPECT_EQ(other->toPlainText(), f_.store().note(note.id)->text) << step.what;
        EXPECT_EQ(other->textCursor().position(), step.otherCursor) << step.what;
        EXPECT_EQ(countOf(two), wholeCount(note.id)) << step.what;
        EXPECT_EQ(countOf(one), wholeCount(note.id)) << step.what;
    }
    // The other view's undo has nothing of the first's typing to take back.
    const QString before = f_.store().note(note.id)->text;
    // The key goes to the view that has typed nothing so far, whose undo must be empty even though
    // its document has changed with each step.
    QTest::keyClick(other, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f_.store().note(note.id)->text, before);
    // And it types into the note as well, which the first follows.
    moveTo(other, 0);
    QTest::keyClicks(other, QStringLiteral("B"));
    EXPECT_EQ(typed->toPlainText(), QStringLiteral("B") + before);
    EXPECT_EQ(countOf(one), wholeCount(note.id));
}

// A long note is shown a slice at a time: its start at once, the rest on later turns.
// Whatever happens meanwhile (typing in the shown part, another view's edits in the part
// not shown yet or across the two) the editor ends with the note's text, and the count,
// made off the main thread, is that of the whole note.
TEST_F(NotesWidget, ALongNoteShowsItsStartAtOnceAndTheRestInSlices) {
    f_.open();
    QString text;
    // Twelve slices' worth of text, so that the first slice and a few stray turns cannot finish
    // the note before the edits below are made.
    for (int line = 0; text.size() < 12 * NotesEditor::kSliceLength; ++line)
        text += QStringLiteral("line %1 of a long note, caf\u00e9 \U0001F600 e\u0301\n").arg(line);
    const NotesItem note = f_.store().createNote(text);
    // Made and shown without a turn of the event loop, which would show more slices.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* widget = new NotesWidgetView(f_.store(), *defaults_, &window);
    layout->addWidget(widget);
    window.resize(640, 300);
    window.show();
    NotesEditor* editor = widget->editor();
    ASSERT_FALSE(editor->showingWhole());
    // The first slice may be shorter than the limit, because it stops at a line end; the checks
    // below hold it to both rules.
    const QString start = editor->toPlainText();
    EXPECT_LE(start.size(), NotesEditor::kSliceLength);
    EXPECT_EQ(editor->shownLength(), start.size());
    EXPECT_TRUE(text.startsWith(start));
    EXPECT_TRUE(start.endsWith(QLatin1Char('\n')));

    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(5);
    editor->setTextCursor(cursor);
    // Key clicks without a delay go straight to the widget and do not run the event loop, so the
    // remaining slices are still waiting afterwards. The five characters typed at 5 leave the
    // cursor at 10, and no later edit comes before that point.
    QTest::keyClicks(editor, QStringLiteral("typed"));
    ASSERT_FALSE(editor->showingWhole());
    const qsizetype shown = editor->shownLength();
    EXPECT_EQ(shown, start.size() + 5);
    // Past what is shown, across its end, and at the note's end.
    const auto edit = [&](qsizetype position, qsizetype removed, const QString& added) {
        QString changed = f_.store().note(note.id)->text;
        changed.replace(position, removed, added);
        f_.store().updateText(changed, note.id);
    };
    edit(f_.store().note(note.id)->text.size() - 100, 10, QStringLiteral("near the end"));
    // Starts 4 characters before the end of the shown part and removes 15, so 4 shown and 11
    // unshown characters go. The six of "across" all count as shown, which makes the new length
    // shown - 4 + 6. The earlier edit near the note's end had left the shown length alone.
    edit(shown - 4, 15, QStringLiteral("across"));
    EXPECT_EQ(editor->shownLength(), shown - 4 + 6);
    edit(f_.store().note(note.id)->text.size(), 0, QStringLiteral("\nlast line"));
    ASSERT_TRUE(waitUntil([&] { return editor->showingWhole(); })) << "the rest never came";
    EXPECT_EQ(editor->toPlainText(), f_.store().note(note.id)->text);
    EXPECT_EQ(editor->textCursor().position(), 10);
    // The count arrives separately from the text, so having the whole text in the editor does not
    // mean that the label is there yet.
    ASSERT_TRUE(waitUntil([&] { return countOf(*widget) != QStringLiteral("<no count>"); }))
        << "the count never came";
    EXPECT_EQ(countOf(*widget), wholeCount(note.id));
    // The slices and the other edits came without a step to undo: undo takes back none
    // of them.
    const QString whole = f_.store().note(note.id)->text;
    // The text must still hold "typed" after five undos: once edits from elsewhere have come in,
    // the typing done before them can no longer be undone either.
    for (int key = 0; key < 5; ++key)
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f_.store().note(note.id)->text, whole);
    EXPECT_EQ(editor->toPlainText(), whole);
}

// A long note's slices that come in past the lines in view leave the view as it was:
// however many turns they take, it is painted again only a few times, and the scroll bar
// still reaches the note's last line.
TEST_F(NotesWidget, SlicesPastTheViewDoNotPaintItAgain) {
    f_.open();
    QString text;
    for (int line = 0; text.size() < 64 * NotesEditor::kSliceLength; ++line)
        text += QStringLiteral("line %1 of a long note\n").arg(line);
    const NotesItem note = f_.store().createNote(text);
    const NotesItem shortNote = f_.store().createNote(QStringLiteral("short"));
    NotesWidgetView& widget = show();
    NotesEditor* editor = widget.editor();
    // An editor with the focus repaints itself for its blinking cursor, and those paints would be
    // counted below as if slices had caused them.
    editor->clearFocus();
    // The long note has to be selected afresh once the paint counter is in place, so the view
    // first moves to a short one and waits until it is really shown.
    widget.select(shortNote.id);
    ASSERT_TRUE(waitUntil([&] { return editor->toPlainText() == QStringLiteral("short"); }));
    // Counts paint events and lets them through: returning true would swallow the paint, and the
    // viewport would never be drawn.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    editor->viewport()->installEventFilter(&paints);
    QSignalSpy whole(editor, &NotesEditor::shownWhole);
    int turns = 0;
    widget.select(note.id);
    // The bound on turns makes a signal that never comes end in a failed check and not in an
    // endless loop.
    while (whole.isEmpty() && turns < 100000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ++turns;
    }
    ASSERT_EQ(whole.size(), 1) << "the rest never came";
    // One more turn lets a repaint that the last slice may have queued arrive before the paints
    // are counted.
    QCoreApplication::processEvents();
    EXPECT_LE(paints.count, 3) << "painted again for slices out of view, in " << turns << " turns";
    QScrollBar* bar = editor->verticalScrollBar();
    bar->setValue(bar->maximum());
    // A second cursor on the same document, so that finding the end does not move the editor's own
    // cursor, which could scroll the view and hide a scroll range that is too short.
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect(end).center()))
        << "the scroll bar stops short of the note's end";
    EXPECT_EQ(editor->toPlainText(), text);
}

// The editor's own line breaks: a line of any length is cut into pieces no longer than
// the document may hold, and taking the breaks out again gives the text back.
TEST(NotesEditorBreaks, LongLinesAreCutIntoPiecesAndNothingElseChanges) {
    const QString longWord(20000, QLatin1Char('H'));
    QString words;
    while (words.size() < 20000)
        words += QStringLiteral("word caf\u00e9 \U0001F600 e\u0301 ");
    // The third field is how many characters the line already has before the text begins. Starting
    // at the limit, the very first character needs a break before it; starting at 100, "ab" brings
    // the line to 102 and its line end sets the count back to 0.
    const struct {
        const char* what;
        QString text;
        qsizetype lineSoFar;
    } cases[] = {
        {"short lines", QStringLiteral("one\ntwo\n"), 0},
        {"a line just at the limit", QString(NotesEditor::kLongestLine, QLatin1Char('x')), 0},
        {"one past it", QString(NotesEditor::kLongestLine + 1, QLatin1Char('x')), 0},
        {"a long word", longWord, 0},
        {"words, accents and pairs", words, 0},
        {"continuing a long line", longWord, NotesEditor::kLongestLine},
        {"continuing a shorter one", QStringLiteral("ab\n") + longWord + QStringLiteral("\ncd"), 100},
    };
    for (const auto& c : cases) {
        std::vector<qsizetype> at;
        const QString broken = NotesEditor::withBreaks(c.text, c.lineSoFar, at);
        EXPECT_EQ(static_cast<qsizetype>(at.size()), broken.count(QChar(QChar::ParagraphSeparator))) << c.what;
        QString back = broken;
        // The places are positions in the broken text, breaks included, so they are taken out from
        // the last to the first. Going forwards, each removal would shift all the places after it
        // by one.
        for (auto place = at.crbegin(); place != at.crend(); ++place) {
            ASSERT_EQ(back.at(*place), QChar(QChar::ParagraphSeparator)) << c.what;
            back.remove(*place, 1);
        }
        EXPECT_EQ(back, c.text) << c.what;
        // Begins with what the line already held, not with 0; otherwise a missing break at the
        // very start of a continued line would go unnoticed.
        qsizetype line = c.lineSoFar;
        for (qsizetype i = 0; i < broken.size(); ++i) {
            const QChar ch = broken.at(i);
            if (ch == QLatin1Char('\n') || ch == QChar(QChar::ParagraphSeparator)) {
                line = 0;
                continue;
            }
            ++line;
            ASSERT_LE(line, NotesEditor::kLongestLine) << c.what << " at " << i;
            // No pair of surrogates and no letter and its accent are parted.
            if (i > 0 && broken.at(i - 1) == QChar(QChar::ParagraphSeparator)) {
                EXPECT_FALSE(ch.isLowSurrogate() || ch.isMark()) << c.what << " at " << i;
            }
        }
    }
}

// A note with a line of hundreds of thousands of characters: the editor shows it in
// pieces, and whatever is typed, deleted, pasted, copied, undone or edited in another
// view, at the line's ends, in its middle or across a piece's end, the note keeps exactly
// the characters the user put in it, without a line end of the editor's.
TEST_F(NotesWidget, ALongLineIsShownInPiecesAndTheNoteKeepsItsCharacters) {
    f_.open();
    // 6 + 300000 + 4 characters, 300010 in all, without a line end. The note has one real line
    // end, before "second line", and any further one in the note during the steps must come from
    // what was pasted.
    const QString line = QStringLiteral("start ") + QString(300000, QLatin1Char('H')) + QStringLiteral(" end");
    const NotesItem note = f_.store().createNote(line + QStringLiteral("\nsecond line"));
    NotesWidgetView& widget = show();
    NotesWidgetView two(f_.store(), *defaults_);
    NotesEditor* editor = widget.editor();
    const auto text = [&] { return f_.store().note(note.id)->text; };
    // A block's length includes its closing separator, hence the 1 taken off before comparing it
    // with the limit.
    const auto piecesBounded = [](NotesEditor* shown) {
        for (QTextBlock block = shown->document()->firstBlock(); block.isValid(); block = block.next())
            if (block.length() - 1 > NotesEditor::kLongestLine)
                return false;
        return true;
    };
    // One turn runs first, so that work queued by a step can begin before the two editors are
    // asked whether they show everything.
    const auto settled = [&] {
        QCoreApplication::processEvents();
        return waitUntil([&] { return editor->showingWhole() && two.editor()->showingWhole(); });
    };
    ASSERT_TRUE(settled()) << "the rest never came";
    EXPECT_GT(editor->displayBreaks(), 300000 / NotesEditor::kLongestLine);
    EXPECT_TRUE(piecesBounded(editor));
    EXPECT_EQ(editor->wholeText(), text());
    // The list's title is the line's start, not the whole line.
    EXPECT_LE(widget.listView()->model()->index(0, 0).data(Qt::DisplayRole).toString().size(), 512);

    // Looks the block up in the document as it stands at the call. The pieces of the long line are
    // blocks of their own, so a position in the note is the sum of the lengths of the blocks
    // before it, each less 1 for the editor's break.
    const auto block = [&](int number) { return editor->document()->findBlockByNumber(number); };
    const auto placeAt = [&](qsizetype position, qsizetype anchor = -1) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(static_cast<int>(anchor < 0 ? position : anchor));
        cursor.setPosition(static_cast<int>(position), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    // Taken before any step and used by the steps that follow the first "A". That letter makes the
    // first piece one longer, which is why those steps reckon with firstPiece + 1 as the start of
    // the second piece.
    const qsizetype firstPiece = block(0).length() - 1;
    // Every edit reaches the store by its part: none hands over the whole text again.
    QSignalSpy replacedWhole(editor, &NotesEditor::replaced);
    // A step's expected function asks the document for its blocks, so it has to run before act
    // changes them.
    struct Step {
        const char* what;
        std::function<void()> act;
        // The note's text expected from the one before.
        std::function<QString(QString)> expected;
    };
    const Step steps[] = {
        {"typed at the start",
         [&] {
             editor->moveCursor(QTextCursor::Start);
             QTest::keyClicks(editor, QStringLiteral("A"));
         },
         [](QString before) { return before.insert(0, QLatin1Char('A')); }},
        {"typed at the line's end",
         [&] {
             // Down only starts the move; the loop then goes block by block until the piece that
             // ends with " end", which is the last of the long line. The "A" typed before shifts
             // the line's end to line.size() + 1, and that is where Z belongs.
             placeAt(block(0).position());
             editor->moveCursor(QTextCursor::Down);
             while (!editor->textCursor().block().text().endsWith(QStringLiteral(" end")))
                 editor->moveCursor(QTextCursor::NextBlock);
             editor->moveCursor(QTextCursor::EndOfBlock);
             QTest::keyClicks(editor, QStringLiteral("Z"));
         },
         [&](QString before) { return before.insert(line.size() + 1, QLatin1Char('Z')); }},
        {"typed at a piece's start, after the editor's break",
         [&] {
             placeAt(block(1).position());
             QTest::keyClicks(editor, QStringLiteral("M"));
         },
         [&](QString before) { return before.insert(firstPiece + 1, QLatin1Char('M')); }},
        {"a step left over the break, then typed",
         [&] {
             // The second piece begins at firstPiece + 1 in the note. The editor's break does not
             // count as a character to step over, so one Left passes the break and the last
             // character before it, and L lands at firstPiece.
             placeAt(block(1).position());
             QTest::keyClick(editor, Qt::Key_Left);
             QTest::keyClicks(editor, QStringLiteral("L"));
         },
         [&](QString before) { return before.insert(firstPiece, QLatin1Char('L')); }},
        {"Backspace at a piece's start deletes the character before the break",
         [&] {
             placeAt(block(2).position());
             QTest::keyClick(editor, Qt::Key_Backspace);
         },
         [&](QString before) {
             // The character in front of the third piece is the last of the second, at the sum of
             // the first two lengths less 1. Removing the break alone would leave the note
             // unchanged.
             const qsizetype at = (block(0).length() - 1) + (block(1).length() - 1);
             return before.remove(at - 1, 1);
         }},
        {"Delete at a piece's end deletes the character after the break",
         [&] {
             // One before the fourth block is the end of the third piece, just in front of the
             // break. Delete has to take the first character after the break, at the sum of the
             // first three lengths.
             placeAt(block(3).position() - 1);
             QTest::keyClick(editor, Qt::Key_Delete);
         },
         [&](QString before) {
             const qsizetype at = (block(0).length() - 1) + (block(1).length() - 1) + (block(2).length() - 1);
             return before.remove(at, 1);
         }},
        {"a selection across breaks replaced by typing",
         [&] {
             placeAt(block(4).position() + 10, block(2).position() + 10);
             QTest::keyClicks(editor, QStringLiteral("S"));
         },
         [&](QString before) {
             // From 10 characters into the third piece to 10 into the fifth: the two tens cancel
             // out, so the stretch removed is as long as the third and fourth pieces together, and
             // the breaks between them do not count.
             const qsizetype from = (block(0).length() - 1) + (block(1).length() - 1) + 10;
             const qsizetype to = from + (block(2).length() - 1) + (block(3).length() - 1);
             return before.replace(from, to - from, QStringLiteral("S"));
         }},
        {"lines pasted next to a break",
         [&] {
             QGuiApplication::clipboard()->setText(QStringLiteral("p\nq"));
             placeAt(block(2).position());
             QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
             // A fatal check in a lambda leaves only the lambda, so after a paste that never
             // arrived the loop below still goes on to compare the texts.
             ASSERT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("p\nq")); }))
                 << "the paste never reached the note";
         },
         [&](QString before) {
             return before.insert((block(0).length() - 1) + (block(1).length() - 1), QStringLiteral("p\nq"));
         }},
        {"the paste undone", [&] { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); },
         [&](QString before) { return before.remove(QStringLiteral("p\nq")); }},
        {"undo after a break was taken away puts back no line end",
         [&] { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); }, [](QString before) { return before; }},
        {"a long line pasted into the middle",
         [&] {
             QGuiApplication::clipboard()->setText(QString(100000, QLatin1Char('P')));
             placeAt(block(5).position() + 7);
             QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
             ASSERT_TRUE(waitUntil([&] { return text().count(QLatin1Char('P')) == 100000; }))
                 << "the paste never reached the note";
         },
         [&](QString before) {
             // 7 characters into the sixth block, plus the five pieces in front of it. This holds
             // only while these blocks all belong to the long line, with no real line end among
             // them.
             qsizetype at = 7;
             for (int piece = 0; piece < 5; ++piece)
                 at += block(piece).length() - 1;
             return before.insert(at, QString(100000, QLatin1Char('P')));
         }},
        {"another view's edit across the pieces",
         [&] {
             QString changed = text();
             // Takes out 20000 characters and puts in 9, across several breaks in both editors,
             // and goes through the store without a key pressed in either view.
             changed.replace(5000, 20000, QStringLiteral("elsewhere"));
             f_.store().updateText(changed, note.id);
         },
         [](QString before) { return before.replace(5000, 20000, QStringLiteral("elsewhere")); }},
    };
    for (const Step& step : steps) {
        const QString before = text();
        // What the step is to give, worked out from the document before it.
        const QString expected = step.expected(before);
        step.act();
        ASSERT_TRUE(settled()) << step.what << ": the rest never came";
        // The sizes are compared first, so that a failure shows by how many characters the note is
        // off.
        EXPECT_EQ(text().size(), expected.size()) << step.what;
        EXPECT_TRUE(text() == expected) << step.what;
        EXPECT_EQ(editor->wholeText(), text()) << step.what;
        EXPECT_EQ(two.editor()->wholeText(), text()) << step.what;
        EXPECT_EQ(text().count(QLatin1Char('\n')), expected.count(QLatin1Char('\n'))) << step.what;
        EXPECT_TRUE(piecesBounded(editor)) << step.what;
        EXPECT_TRUE(piecesBounded(two.editor())) << step.what;
        // The spy counts from before the first step, so a whole replacement in one step fails that
        // step and the ones after it.
        EXPECT_EQ(replacedWhole.count(), 0) << step.what;
    }
    // A copy across the pieces is the note's text, without the editor's breaks.
    placeAt(block(3).position() + 5, block(1).position() + 5);
    const QTextCursor selection = editor->textCursor();
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains(QLatin1Char('\n')));
    // The selection runs from the second block to the fourth and spans two of the editor's breaks.
    // They count as positions in the document but must not be in the clipboard, hence the 2 taken
    // off.
    EXPECT_EQ(copied.size(), selection.selectionEnd() - selection.selectionStart() - 2);
    EXPECT_TRUE(text().contains(copied));
}

// Keys typed while a long paste is still coming into the editor, at the cursor and at the
// note's start: the note ends with the paste once and every key once, as the editor
// shows it, in both shapes of a long paste.
TEST_F(NotesWidget, KeysTypedWhileALongPasteComesInAreKeptOnceEach) {
    QString lines;
    // Neither this text nor the run of H contains an x or a y, which lets the typed keys be told
    // apart from the paste and removed again below.
    for (int line = 0; lines.size() < 64 * NotesEditor::kSliceLength; ++line)
        lines += QStringLiteral("line %1 of the note\n").arg(line, 7, 10, QLatin1Char('0'));
    for (const QString& pasted : {lines, QString(64 * NotesEditor::kSliceLength, QLatin1Char('H'))}) {
        f_.open();
        NotesWidgetView& widget = show();
        widget.newNote();
        NotesEditor* editor = widget.editor();
        ASSERT_TRUE(waitUntil([&] { return widget.editorFocused(); }));
        QTest::keyClicks(editor, QStringLiteral("n"));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        const NotesItem note = f_.store().notes().first();
        const auto text = [&] { return f_.store().note(note.id)->text; };
        // The note already holds "n", so a size above that of the paste means that the whole paste
        // has reached the store. The editor is still taking it in at that moment, as the next
        // check makes sure.
        ASSERT_TRUE(waitUntil([&] { return text().size() > pasted.size(); })) << "the paste never came";
        EXPECT_FALSE(editor->showingWhole()) << "the paste came in at once: no key falls into it";
        QTest::keyClicks(editor, QStringLiteral("xxxx"));
        // A turn between the two runs of x lets more of the paste come in, so the keys fall on
        // both sides of an arriving part.
        QCoreApplication::processEvents();
        QTest::keyClicks(editor, QStringLiteral("xxxx"));
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("yy"));
        ASSERT_TRUE(waitUntil([&] { return editor->showingWhole(); })) << "the rest never came";
        QString stripped = text();
        stripped.remove(QLatin1Char('x')).remove(QLatin1Char('y'));
        // 11 is the "n" typed before the paste, eight x and two y. A key lost or entered twice
        // shows here, and the counts below tell which.
        EXPECT_EQ(text().size(), pasted.size() + 11);
        // Compared inside EXPECT_TRUE, so a failure does not print two very long texts.
        EXPECT_TRUE(stripped == QStringLiteral("n") + pasted) << "the pasted text is not there once, as pasted";
        EXPECT_EQ(text().count(QLatin1Char('x')), 8);
        EXPECT_TRUE(text().startsWith(QStringLiteral("yy")));
        EXPECT_TRUE(editor->wholeText() == text());
        // The view was built on the store, so it goes before the next pass calls open() again.
        // widget_ then points to nothing valid until the next show().
        window_.reset();
    }
}

// While the notes file is read the widget says so, claims no empty list, and keeps the
// remembered selection, which it shows once the notes are in.
TEST_F(NotesWidget, WhileTheFileIsReadTheWidgetSaysSoAndKeepsTheSelection) {
    f_.writeFile(R"([
      {"createdAt":"2026-01-01T00:00:00Z","id":"11111111-1111-4111-8111-111111111111","text":"first","updatedAt":"2026-01-03T00:00:00Z"},
      {"createdAt":"2026-01-02T00:00:00Z","id":"22222222-2222-4222-8222-222222222222","text":"second","updatedAt":"2026-01-02T00:00:00Z"}])");
    defaults_->setText(NotesWidgetView::kSelectedNoteKey,
                       QStringLiteral("22222222-2222-4222-8222-222222222222"));
    // Must exist before the opening starts, so that the background reading is held and the loading
    // state stays in place long enough to be looked at.
    testing::HeldReadings held;
    NotesStore& store = f_.startOpening(NotesStore::Threading::background);
    NotesWidgetView& widget = show();
    auto* banner = widget.findChild<FileNoticeBanner*>(QStringLiteral("notesFileNotice"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral("Loading your notes\u2026"));
    for (const PanelLabel* label : widget.findChildren<PanelLabel*>())
        EXPECT_FALSE(label->isVisible() && (label->text() == QStringLiteral("No notes yet") ||
                                            label->text() == QStringLiteral("Jot something down")))
            << label->text().toStdString();
    // With no notes in yet the remembered id matches nothing. Falling back now, as a view does for
    // a stale id, would lose the selection before the file could confirm it.
    EXPECT_EQ(selectedRaw(), QStringLiteral("22222222-2222-4222-8222-222222222222"));

    held.letGo();
    ASSERT_TRUE(waitUntil([&] { return !store.loading(); })) << "the reading never ended";
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(widget.listView()->model()->rowCount(), 2);
    EXPECT_EQ(selectedRaw(), QStringLiteral("22222222-2222-4222-8222-222222222222"));
    EXPECT_EQ(editorPage(), 0);
    EXPECT_EQ(widget.editor()->toPlainText(), QStringLiteral("second"));
}

TEST_F(NotesWidget, TwoWidgetsShareTheListAndTheSelection) {
    f_.open();
    f_.store().createNote(QStringLiteral("first"));
    NotesWidgetView one(f_.store(), *defaults_);
    NotesWidgetView two(f_.store(), *defaults_);
    one.newNote();
    EXPECT_EQ(two.listView()->model()->rowCount(), 2);
    EXPECT_EQ(two.selectedNote()->id, one.selectedNote()->id);
    // The new note went to the top of the store, so the last one is the note made first. The
    // second view has to follow without a turn of the event loop, both when the note is created
    // and when it is selected.
    one.select(f_.store().notes().last().id);
    EXPECT_EQ(two.selectedNote()->text, QStringLiteral("first"));
    EXPECT_EQ(two.editor()->toPlainText(), QStringLiteral("first"));
}

TEST_F(NotesWidget, CopyAndDuplicate) {
    f_.open();
    f_.store().createNote(QStringLiteral("copied text"));
    NotesWidgetView& widget = show();
    widget.copySelectedNote();
    EXPECT_TRUE(widget.justCopied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));
    widget.duplicateNote(widget.selectedNote()->id);
    EXPECT_EQ(f_.store().notes().size(), 2);
    // The copy is placed first in the store and becomes the selected note, but the editor does not
    // take the keyboard for it, as it does after newNote().
    EXPECT_EQ(widget.selectedNote()->id, f_.store().notes().first().id);
    EXPECT_FALSE(widget.editorFocused());
}

TEST_F(NotesWidget, AFullTrailingSwipeDeletesTheRow) {
    f_.open();
    f_.store().createNote(QStringLiteral("kept"));
    f_.store().createNote(QStringLiteral("swiped"));
    NotesWidgetView& widget = show();
    QListView* list = widget.listView();
    // Row 0 is the note created last, "swiped". The position has to lie inside the row, because it
    // tells the list which row the wheel events are meant for.
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    // A short swipe only reveals the action; the row stays.
    QWheelEvent partial(row, list->viewport()->mapToGlobal(row), QPoint(-30, 0), QPoint(), Qt::NoButton,
                        Qt::NoModifier, Qt::ScrollUpdate, false);
    QCoreApplication::sendEvent(list->viewport(), &partial);
    EXPECT_EQ(f_.store().notes().size(), 2);
    // Movement is given in pixels alone, with the angle left at zero, as a trackpad may report it.
    // At 150 pixels to the left the row is deleted without a further click; at 30 it was not.
    QWheelEvent full(row, list->viewport()->mapToGlobal(row), QPoint(-150, 0), QPoint(), Qt::NoButton,
                     Qt::NoModifier, Qt::ScrollUpdate, false);
    QCoreApplication::sendEvent(list->viewport(), &full);
    ASSERT_EQ(f_.store().notes().size(), 1);
    EXPECT_EQ(f_.store().notes().first().text, QStringLiteral("kept"));
}

TEST(NotesWindowAccessorTest, ReportsEachMoveInOrderToTheCallbackInForce) {
    QWidget window;
    auto* accessor = new NotesWindowAccessor;
    QList<QWidget*> first;
    QList<QWidget*> reports;
    accessor->setOnResolve([&](QWidget* w) { first.append(w); });
    accessor->setParent(&window);
    accessor->setParent(nullptr);
    // Set after both moves but before the event loop has run. Reports are delivered later: each
    // carries the window as it was at its move, while the callback is the one in force at
    // delivery. The first list therefore stays empty, and the second gets the window and then
    // null.
    accessor->setOnResolve([&](QWidget* w) { reports.append(w); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(reports, (QList<QWidget*>{&window, nullptr}));

    // An ancestor's move is the view's move too.
    QWidget holder;
    accessor->setParent(&holder);
    // Runs the report for the move into holder, which is then cleared so that only the ancestor's
    // move is left to check.
    QCoreApplication::processEvents();
    reports.clear();
    holder.setParent(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, (QList<QWidget*>{&window}));

    // Gone before its report runs: nothing is reported.
    reports.clear();
    holder.setParent(nullptr);
    // The move just above has queued a report that has not run yet. Deleting the accessor must
    // drop that report, or it would run on an object that is gone.
    delete accessor;
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
}

// Reuses the store and defaults under a suite name of its own. These tests do not call show(), so
// the helpers that go through widget_ must not be used in them.
class NotesSettings : public NotesWidget {};

TEST_F(NotesSettings, StoredValuesShowWithoutBeingWrittenBack) {
    f_.open();
    // 13.5 shows as 13, so the fraction is cut off and not rounded. Showing a value must not store
    // it: the defaults keep 13.5 and the unknown sort order, for which the picker has no entry and
    // stands at -1.
    for (const auto& [stored, shown] : {std::pair{40.0, "40 px"}, std::pair{13.5, "13 px"}}) {
        defaults_->setNumber(NotesWidgetView::kFontSizeKey, stored);
        defaults_->setText(NotesWidgetView::kSortOrderKey, QStringLiteral("byColour"));
        NotesSettingsView pane(f_.store(), *defaults_);
        EXPECT_EQ(pane.fontSizeText()->text(), QLatin1String(shown));
        EXPECT_EQ(defaults_->number(NotesWidgetView::kFontSizeKey), stored);
        EXPECT_EQ(pane.sortPicker()->currentIndex(), -1);
        EXPECT_EQ(defaults_->text(NotesWidgetView::kSortOrderKey), QStringLiteral("byColour"));
        EXPECT_EQ(pane.noteCount()->text(), QStringLiteral("0"));
    }
    NotesSettingsView pane(f_.store(), *defaults_);
    // Unlike opening the pane, moving the slider is a change by the user, so the number is written
    // and the label follows at once.
    pane.fontSizeSlider()->setValue(11);
    EXPECT_EQ(defaults_->number(NotesWidgetView::kFontSizeKey), 11.0);
    EXPECT_EQ(pane.fontSizeText()->text(), QStringLiteral("11 px"));
    // Raises the signal that a user's choice gives, since setting the index from code does not
    // emit it. Entry 2 is the alphabetical order.
    pane.sortPicker()->activated(2);
    EXPECT_EQ(defaults_->text(NotesWidgetView::kSortOrderKey), QStringLiteral("alphabetical"));
    f_.store().createNote(QString());
    EXPECT_EQ(pane.noteCount()->text(), QStringLiteral("1"));
    // A value that is not a number cannot be turned into a whole number of pixels, so a dash
    // stands in its place.
    EXPECT_EQ(NotesSettingsView::fontSizeText(std::nan("")), QStringLiteral("\u2013 px"));
}

} // namespace
} // namespace kyrozand
