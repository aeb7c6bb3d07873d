// Pastes into the program's fields against real clipboard owners on the session's X
// server: xclip, and one of our own that answers nothing, refuses, or offers only a
// picture. Each runs in a session of its own (ctest -R paste), as they take the
// clipboard and the selection.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Shortcuts/ShortcutsSearchField.h"
#include "Features/Todos/TodoAddField.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Notes/NotesTestSupport.h"
#include "Support/FieldPaste.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::NotesFixture;
using testing::waitUntil;

// Which selection a test fills.
enum class Held { clipboard, primary };

// Nobody holds the selection: as in a session where nothing was ever copied.
void release(Held held) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_atom_t atom = XCB_ATOM_PRIMARY;
    if (held == Held::clipboard) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        atom = reply->atom;
        std::free(reply);
    }
    xcb_set_selection_owner(c, XCB_NONE, atom, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The window that holds the selection; none when nobody does.
xcb_window_t holder(Held held) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_atom_t atom = XCB_ATOM_PRIMARY;
    if (held == Held::clipboard) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    const xcb_window_t window = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    xcb_disconnect(c);
    return window;
}

// A program holding the selection: xclip with a text, or our owner in one of its modes.
// Each is known to hold it before the test goes on, and known to have let it go when it
// is gone: the X server drops a killed owner's hold when it comes to see its connection
// closed, and a read meanwhile would ask a program that is no more.
class Owner {
public:
    static std::unique_ptr<Owner> text(const QByteArray& bytes, Held held = Held::clipboard) {
        auto owner = std::make_unique<Owner>();
        owner->held_ = held;
        owner->process_.start(
            QStringLiteral("xclip"),
            {QStringLiteral("-quiet"), QStringLiteral("-selection"),
             held == Held::primary ? QStringLiteral("primary") : QStringLiteral("clipboard"),
             QStringLiteral("-i")});
        EXPECT_TRUE(owner->process_.waitForStarted());
        owner->process_.write(bytes);
        owner->process_.closeWriteChannel();
        // xclip says nothing once it holds the selection: it is read back until it holds it
        // and answers (an empty text reads back as nothing held at all).
        EXPECT_TRUE(waitUntil([&] {
            owner->window_ = holder(held);
            return owner->window_ != XCB_NONE && read(held) == bytes.left(64);
        })) << "xclip never took it";
        return owner;
    }
    static std::unique_ptr<Owner> mode(const QString& mode, Held held = Held::clipboard) {
        auto owner = std::make_unique<Owner>();
        QStringList arguments{mode};
        if (held == Held::primary)
            arguments.prepend(QStringLiteral("--primary"));
        owner->held_ = held;
        owner->process_.start(qEnvironmentVariable("KYROZAND_CLIPBOARD_OWNER"), arguments);
        EXPECT_TRUE(owner->process_.waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return owner->process_.canReadLine(); }));
        EXPECT_EQ(owner->process_.readLine().trimmed(), QByteArray("ready"));
        owner->window_ = holder(held);
        return owner;
    }
    ~Owner() {
        process_.kill();
        process_.waitForFinished(5000);
        EXPECT_TRUE(waitUntil([this] { return window_ == XCB_NONE || holder(held_) != window_; }))
            << "the owner's hold outlived it";
    }

    // What our owner was asked for so far, in order (a format's name for each request).
    QStringList asked() {
        readLines();
        return asked_;
    }
    // Whether our owner has said `line` (one of its own, not a request).
    bool said(const QByteArray& line) {
        readLines();
        return said_.contains(line);
    }

    // The whole selection, as another program reads it at once; a null array when that
    // program found no answer.
    static QByteArray readWhole(Held held) {
        QProcess out;
        out.start(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"),
                   held == Held::primary ? QStringLiteral("primary") : QStringLiteral("clipboard"),
                   QStringLiteral("-o")});
        QByteArray bytes;
        const bool done = waitUntil([&] {
            bytes += out.readAllStandardOutput();
            return out.state() == QProcess::NotRunning;
        });
        if (!done)
            out.kill();
        bytes += out.readAllStandardOutput();
        return done && out.exitCode() == 0 ? bytes : QByteArray();
    }

private:
    void readLines() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("asked "))
                asked_.append(QString::fromLatin1(line.mid(6)));
            else
                said_.append(line);
        }
    }

    // The first bytes of the selection, as another program reads them.
    static QByteArray read(Held held) { return readWhole(held).left(64); }

    QProcess process_;
    Held held_ = Held::clipboard;
    xcb_window_t window_ = XCB_NONE;
    QStringList asked_;
    QByteArrayList said_;
};

// Asks the clipboard's owner for `target` from a connection of the test's own, and
// returns once the X server has passed the request on.
void askOwner(const QByteArray& target) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto intern = [c](const QByteArray& name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    };
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                      0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, intern("CLIPBOARD"), intern(target), intern(target), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

QString toldAt(const QWidget* field) {
    const auto* notice = field->window()->findChild<QLabel*>(FieldPaste::kNoticeName);
    return notice != nullptr && notice->isVisible() ? notice->text() : QString();
}

class FieldPasteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PASTE_SESSION"))
            GTEST_SKIP() << "takes the clipboard in a session of its own (ctest -R paste)";
        FieldPaste::install();
        release(Held::clipboard);
        release(Held::primary);
        defaults_ = std::make_unique<UserDefaults>(home_.filePath(QStringLiteral("defaults.json")));
        todos_ = std::make_unique<TodosStore>(home_.filePath(QStringLiteral("todos.json")), *defaults_,
                                              [] { return zand::Date::now(); });
        notes_.open();
        note_ = notes_.store().createNote(QStringLiteral("hello"));

        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        todo_ = new TodoAddField(*todos_, window_.get());
        search_ = new ShortcutsSearchField(window_.get());
        line_ = new QLineEdit(window_.get());
        spin_ = new QSpinBox(window_.get());
        combo_ = new QComboBox(window_.get());
        combo_->setEditable(true);
        plain_ = new QPlainTextEdit(window_.get());
        notesView_ = new NotesWidgetView(notes_.store(), *defaults_, window_.get());
        for (QWidget* field : std::initializer_list<QWidget*>{todo_, search_, line_, spin_, combo_, plain_})
            column->addWidget(field);
        column->addWidget(notesView_, 1);
        window_->resize(700, 700);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        FieldPaste::setReadDeadlines(ClipboardRead::kDeadline, ClipboardRead::kWholeDeadline);
    }

    struct Field {
        const char* name;
        // Where the keys go, and where the text shows.
        QWidget* keys;
        std::function<QString()> text;
    };
    std::vector<Field> fields() {
        return {
            {"to-do", todo_->lineEdit(), [this] { return todo_->lineEdit()->text(); }},
            {"search", search_->input(), [this] { return search_->text(); }},
            {"line", line_, [this] { return line_->text(); }},
            {"spin box", spin_, [this] { return spin_->text(); }},
            {"combo box", combo_, [this] { return combo_->currentText(); }},
            {"text", plain_, [this] { return plain_->toPlainText(); }},
            {"note", notesView_->editor(), [this] { return notes_.store().note(note_.id)->text; }},
        };
    }

    // Presses the paste key in each field, then waits for all of their pastes to end:
    // a silent owner costs the read's deadline once, not once a field.
    void pasteEverywhere(int key, Qt::KeyboardModifiers modifiers, QSignalSpy& ended) {
        const auto all = fields();
        for (const Field& field : all) {
            QTest::keyClick(field.keys, Qt::Key(key), modifiers);
        }
        ASSERT_TRUE(waitUntil([&] { return ended.size() >= qsizetype(all.size()); }))
            << "a paste never ended";
    }

    QTemporaryDir home_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<TodosStore> todos_;
    NotesFixture notes_;
    NotesItem note_;
    std::unique_ptr<QWidget> window_;
    TodoAddField* todo_ = nullptr;
    ShortcutsSearchField* search_ = nullptr;
    QLineEdit* line_ = nullptr;
    QSpinBox* spin_ = nullptr;
    QComboBox* combo_ = nullptr;
    QPlainTextEdit* plain_ = nullptr;
    NotesWidgetView* notesView_ = nullptr;
};

// Nothing to paste, whatever the reason: every field stays as it was, says why in the
// line at its place, and the program goes on meanwhile (no read is waited for: when the
// key has been handled, a silent owner's paste is still under way).
TEST_F(FieldPasteTest, ABrokenClipboardChangesNoFieldAndIsToldAtEach) {
    struct State {
        const char* what;
        std::function<std::unique_ptr<Owner>()> hold;
        QString told;
    };
    const std::vector<State> states = {
        {"nothing ever copied", [] { return std::unique_ptr<Owner>(); },
         QStringLiteral("The clipboard is empty. Nothing was pasted.")},
        {"an owner that never answers", [] { return Owner::mode(QStringLiteral("silent")); },
         QStringLiteral("The clipboard did not answer. Nothing was pasted.")},
        {"an owner that sends the formats and never the text",
         [] { return Owner::mode(QStringLiteral("targets")); },
         QStringLiteral("The clipboard did not answer. Nothing was pasted.")},
        {"an owner that refuses everything", [] { return Owner::mode(QStringLiteral("refuse")); },
         QStringLiteral("The program holding the clipboard did not hand over its text. Nothing was pasted.")},
        {"an owner that offers text and refuses it",
         [] { return Owner::mode(QStringLiteral("refuse-text")); },
         QStringLiteral("The program holding the clipboard did not hand over its text. Nothing was pasted.")},
        {"a picture alone", [] { return Owner::mode(QStringLiteral("image")); },
         QStringLiteral("The clipboard holds a picture, not text. Nothing was pasted.")},
        {"an empty text", [] { return Owner::text(QByteArray()); },
         QStringLiteral("The clipboard is empty. Nothing was pasted.")},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        std::vector<QString> before;
        for (const Field& field : fields())
            before.push_back(field.text());
        const auto owner = state.hold();
        QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
        const bool silent = QByteArray(state.what).contains("never");
        for (const Field& field : fields()) {
            QTest::keyClick(field.keys, Qt::Key_V, Qt::ControlModifier);
            if (silent) {
                EXPECT_EQ(ended.size(), 0) << field.name << ": the key waited for the owner";
            }
        }
        ASSERT_TRUE(waitUntil([&] { return ended.size() >= qsizetype(fields().size()); }))
            << "a paste never ended";
        for (qsizetype i = 0; i < ended.size(); ++i)
            EXPECT_EQ(ended.at(i).at(1).toString(), state.told);
        const auto all = fields();
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].text(), before[i]) << all[i].name;
        }
        EXPECT_EQ(toldAt(line_), state.told);
    }
}

// A paste asked for as the field's last one ends is a paste of its own. The ended one's
// object goes only on a later turn of the event loop, and a key taken before then (one
// that came in the same turn, or from a caller that runs the loop only now and then) was
// taken as that paste, which had ended: nothing was read, pasted or told. And its going
// later leaves the new paste in place: pressed again while that one waits, it is the
// same paste, one read of the clipboard.
TEST_F(FieldPasteTest, APasteAskedForAsTheLastOneEndsIsOneOfItsOwn) {
    const auto owner = Owner::mode(QStringLiteral("silent"));
    const auto press = [this] { QTest::keyClick(line_, Qt::Key_V, Qt::ControlModifier); };
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QObject context;
    std::vector<QPointer<QObject>> ending;
    QObject::connect(FieldPaste::instance(), &FieldPaste::pasteEnded, &context, [&] {
        if (!ending.empty())
            return;
        for (QObject* paste : FieldPaste::instance()->children())
            ending.emplace_back(paste);
        press();
    });
    press();
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); })) << "the first paste never ended";
    ASSERT_FALSE(ending.empty()) << "the ended paste was gone as its end was told";
    // Each read asks the owner for its formats first.
    ASSERT_TRUE(waitUntil([&] { return owner->asked().size() >= 2; }))
        << "the paste asked for as the first one ended never read the clipboard";
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(ending.cbegin(), ending.cend(),
                           [](const QPointer<QObject>& p) { return p.isNull(); });
    })) << "the ended paste was never deleted";
    ASSERT_EQ(ended.size(), 1) << "the second paste was over before it could be asked for again";
    press();
    ASSERT_TRUE(waitUntil([&] { return ended.size() >= 2; })) << "the second paste never ended";
    for (const QList<QVariant>& end : ended)
        EXPECT_EQ(end.at(1).toString(), QStringLiteral("The clipboard did not answer. Nothing was pasted."));
    // A request of our own, made after the second paste's end, comes to the owner after
    // any read that the last press would have started.
    askOwner("KYROZAND_AFTER");
    ASSERT_TRUE(waitUntil([&] { return owner->asked().contains(QStringLiteral("KYROZAND_AFTER")); }));
    EXPECT_EQ(owner->asked().join(QLatin1Char(' ')).toStdString(), "TARGETS TARGETS KYROZAND_AFTER");
    EXPECT_EQ(ended.size(), 2);
}

// The other ways to paste: Shift+Insert, the middle click (the text last selected, not
// the clipboard) and the field's menu, each into a line and a note.
TEST_F(FieldPasteTest, EveryWayToPasteReadsTheRightSelectionAndPutsTheTextAtTheCursor) {
    QLineEdit* line = line_;
    NotesEditor* editor = notesView_->editor();
    const auto clipboard = Owner::text("from the clipboard");
    const auto primary = Owner::text("selected", Held::primary);
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    const auto waitForPaste = [&] {
        const qsizetype count = ended.size();
        return waitUntil([&] { return ended.size() > count; });
    };

    QTest::keyClick(line, Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_TRUE(waitForPaste());
    EXPECT_EQ(line->text(), QStringLiteral("from the clipboard"));

    // Past the text's end: the click puts the cursor there.
    line->setCursorPosition(0);
    QTest::mouseClick(line, Qt::MiddleButton, Qt::NoModifier, QPoint(line->width() - 4, line->height() / 2));
    ASSERT_TRUE(waitForPaste());
    EXPECT_EQ(line->text(), QStringLiteral("from the clipboardselected"));

    line->clear();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(4, 4), line->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(line, &request);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("&Paste"))
            paste = action;
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    menu->close();
    paste->trigger();
    ASSERT_TRUE(waitForPaste());
    EXPECT_EQ(line->text(), QStringLiteral("from the clipboard"));

    // The note: the middle click puts the selection where it clicked.
    editor->moveCursor(QTextCursor::End);
    const QRect start = editor->cursorRect(QTextCursor(editor->document()));
    QTest::mouseClick(editor->viewport(), Qt::MiddleButton, Qt::NoModifier, start.center());
    ASSERT_TRUE(waitForPaste());
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("selectedhello"))
        << ended.last().at(1).toString().toStdString();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitForPaste());
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("selectedfrom the clipboardhello"));
    // A short paste is a step that undo takes back.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("selectedhello"));
}

// A line field takes a text up to its limit whole, and refuses a longer one with a
// sentence before anything is cut (Qt's own paste kept the first 32,767 characters).
TEST_F(FieldPasteTest, ALineTakesItsLimitWholeAndRefusesOneCharacterMore) {
    QLineEdit* todo = todo_->lineEdit();
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    for (const qsizetype length : {qsizetype(todo->maxLength()), qsizetype(todo->maxLength()) + 1}) {
        todo->clear();
        const auto owner = Owner::text(QByteArray(length, 'a'));
        const qsizetype count = ended.size();
        QTest::keyClick(todo, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return ended.size() > count; }));
        if (length <= todo->maxLength()) {
            EXPECT_EQ(todo->text().size(), length);
            EXPECT_TRUE(ended.last().at(1).toString().isEmpty());
        } else {
            EXPECT_TRUE(todo->text().isEmpty());
            EXPECT_EQ(ended.last().at(1).toString(),
                      QStringLiteral("The text on the clipboard is too long for this field (it takes up to "
                                     "32,767 characters). Nothing was pasted."));
        }
    }
    // Whole, the to-do is added whole.
    todo->clear();
    const auto owner = Owner::text(QByteArray(todo->maxLength(), 'b'));
    QTest::keyClick(todo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !todo->text().isEmpty(); }));
    QTest::keyClick(todo, Qt::Key_Return);
    ASSERT_EQ(todos_->todos().size(), 1);
    EXPECT_EQ(todos_->todos().front().title.size(), todo->maxLength());
}

// An owner that lists tens of thousands of formats is answered with its text, and
// promptly: the list was once compared with itself, for a quarter of a minute, and the
// owner was then blamed for not answering in time.
TEST_F(FieldPasteTest, AnOwnerListingSixtyThousandFormatsIsReadForItsText) {
    const auto owner = Owner::mode(QStringLiteral("many"));
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QTest::keyClick(line_, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended.first().at(1).toString(), QString());
    EXPECT_EQ(line_->text(), QStringLiteral("many formats"));
}

// A text too long for the field, sent in increments, is refused; the rest of its
// transfer is still taken off its owner's hands, which otherwise waits for good and
// serves nobody: the next program to ask gets the whole text at once, and the paste
// after ours works too. xclip says its size beforehand (refused before its first
// increment), our owner does not (refused on the way).
TEST_F(FieldPasteTest, ARefusedTransferInIncrementsIsEndedForTheOwner) {
    QLineEdit* todo = todo_->lineEdit();
    const QByteArray text(1024 * 1024, 'x');
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    const QString refused = QStringLiteral("The text on the clipboard is too long for this field (it takes "
                                           "up to 32,767 characters). Nothing was "
                                           "pasted.");
    {
        SCOPED_TRACE("xclip");
        const auto owner = Owner::text(text);
        QTest::keyClick(todo, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
        EXPECT_EQ(ended.last().at(1).toString(), refused);
        EXPECT_EQ(Owner::readWhole(Held::clipboard).size(), text.size()) << "the owner was left waiting";
        QTest::keyClick(plain_, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }));
        EXPECT_EQ(
            ended.last().at(1).toString(),
            QStringLiteral("The text on the clipboard is too long for this field (it takes up to 262,144 "
                           "characters). Nothing was pasted."));
        EXPECT_EQ(Owner::readWhole(Held::clipboard).size(), text.size()) << "the owner was left waiting";
    }
    {
        SCOPED_TRACE("an owner that does not say its size");
        const auto owner = Owner::mode(QStringLiteral("incr"));
        QTest::keyClick(todo, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return ended.size() == 3; }));
        EXPECT_EQ(ended.last().at(1).toString(), refused);
        EXPECT_TRUE(waitUntil([&] { return owner->said("finished"); })) << "the owner was left waiting";
    }
    EXPECT_TRUE(todo->text().isEmpty());
}

// An owner that keeps sending, a byte at a time, is cut off at the read's overall
// deadline, and the line says that this deadline ended it.
TEST_F(FieldPasteTest, AnOwnerThatTricklesIsCutOffAtTheOverallDeadline) {
    FieldPaste::setReadDeadlines(ClipboardRead::kDeadline, std::chrono::seconds(2));
    struct Case {
        Held held;
        std::function<void()> paste;
        QString told;
    };
    const std::vector<Case> cases = {
        {Held::clipboard, [this] { QTest::keyClick(line_, Qt::Key_V, Qt::ControlModifier); },
         QStringLiteral("The clipboard was still sending its text after 2 seconds. Nothing was pasted.")},
        {Held::primary,
         [this] {
             QTest::mouseClick(line_, Qt::MiddleButton, Qt::NoModifier, QPoint(4, line_->height() / 2));
         },
         QStringLiteral("The program holding the selected text was still sending it after 2 seconds. Nothing "
                        "was pasted.")},
    };
    for (const Case& c : cases) {
        const auto owner = Owner::mode(QStringLiteral("trickle"), c.held);
        QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
        c.paste();
        EXPECT_EQ(ended.size(), 0) << "the paste waited for the owner";
        ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
        EXPECT_EQ(ended.first().at(1).toString(), c.told);
        EXPECT_EQ(toldAt(line_), c.told);
        EXPECT_TRUE(line_->text().isEmpty());
    }
}

// The to-dos' field tells of a refused paste between itself and the list, which moves
// down meanwhile: the line shown over the list hid the first to-do.
TEST_F(FieldPasteTest, TheToDosFieldsLineLeavesTheFirstToDoInSight) {
    todos_->add(QStringLiteral("first"));
    TodosWidgetView view(*todos_, *defaults_);
    view.resize(420, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto owner = Owner::text(QByteArray(view.addField()->lineEdit()->maxLength() + 1, 'a'));
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QTest::keyClick(view.addField()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    const auto* notice = view.findChild<QLabel*>(FieldPaste::kNoticeName);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), ended.first().at(1).toString());
    view.layout()->activate();
    const QRect line(notice->mapTo(&view, QPoint(0, 0)), notice->size());
    const QRect list(view.list()->mapTo(&view, QPoint(0, 0)), view.list()->size());
    const QRect field(view.addField()->mapTo(&view, QPoint(0, 0)), view.addField()->size());
    EXPECT_FALSE(line.intersects(list)) << "the line covers the list";
    EXPECT_FALSE(line.intersects(field)) << "the line covers the field";
}

// Qt's own paste (a caller of the editor's paste slot) with a clipboard that offers no
// format at all: Qt's text editor read the first of them regardless, and crashed.
TEST_F(FieldPasteTest, TheNoteEditorTakesDataWithoutFormatsWithoutCrashing) {
    NotesEditor* editor = notesView_->editor();
    editor->paste();
    QMimeData nothing;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &drop);
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("hello"));
}

// Typing goes on and is saved while the clipboard's owner keeps a paste waiting: the
// store's delayed save, due on the main thread half a second after the last key, lands
// before the paste gives up on the owner.
TEST_F(FieldPasteTest, WhatIsTypedIsSavedWhileAPasteWaitsForASilentOwner) {
    NotesFixture timed;
    NotesStore store(timed.path(), MainScheduler::system());
    const NotesItem note = store.createNote(QStringLiteral("hello"));
    NotesWidgetView view(store, *defaults_);
    view.select(note.id);
    view.show();
    NotesEditor* editor = view.editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    const auto owner = Owner::mode(QStringLiteral("silent"));
    QTest::keyClicks(editor, QStringLiteral(" world"));
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(ended.size(), 0) << "the key waited for the owner";
    ASSERT_TRUE(waitUntil([&] { return timed.fileBytes().contains("\"hello world\""); })) << "never saved";
    EXPECT_EQ(ended.size(), 0);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(store.note(note.id)->text, QStringLiteral("hello world"));
}

// A long paste into a note: the store has it whole at once, the editor shows it a slice
// at a time where the cursor was (the note's text after it stays after it), and what is
// typed meanwhile goes after the pasted text, where the cursor stands. A second view of
// the note follows.
TEST_F(FieldPasteTest, ALongPasteGoesIntoTheNoteWholeAndIntoTheEditorInSlices) {
    QString pasted;
    for (int line = 0; pasted.size() < 40 * NotesEditor::kSliceLength; ++line)
        pasted += QStringLiteral("pasted line %1, caf\u00e9 \U0001F600\r\n").arg(line);
    const auto owner = Owner::text(pasted.toUtf8());
    NotesWidgetView second(notes_.store(), *defaults_);
    NotesEditor* editor = notesView_->editor();
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    EXPECT_TRUE(ended.first().at(1).toString().isEmpty()) << ended.first().at(1).toString().toStdString();
    // The line ends as the editor reads them.
    const QString typed = QString(pasted).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("he") + typed + QStringLiteral("llo"));
    ASSERT_FALSE(editor->showingWhole()) << "shown whole in one piece";
    QTest::keyClicks(editor, QStringLiteral("!"));
    const QString expected = QStringLiteral("he") + typed + QStringLiteral("!llo");
    EXPECT_EQ(notes_.store().note(note_.id)->text, expected);
    ASSERT_TRUE(waitUntil([&] { return editor->showingWhole() && second.editor()->showingWhole(); }));
    EXPECT_EQ(editor->toPlainText(), expected);
    EXPECT_EQ(second.editor()->toPlainText(), expected);
    EXPECT_EQ(editor->textCursor().position(), 2 + typed.size() + 1);
}

// A paste that would take the notes' file past what is read back is refused whole.
TEST_F(FieldPasteTest, ANoteRefusesAPasteItsFileCouldNotBeReadBackWith) {
    NotesEditor* editor = notesView_->editor();
    NotesEditor::PasteRoom full;
    full.bytes = NotesStore::kFileSizeLimit;
    full.tooLarge = [](const QString& what) { return QStringLiteral("too large: ") + what; };
    full.fits = [] { return std::function<bool(const QString&)>([](const QString&) { return false; }); };
    editor->setPasteRoom(full);
    const auto owner = Owner::text("more");
    QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended.first().at(1).toString(), QStringLiteral("too large: the text on the clipboard"));
    EXPECT_EQ(notes_.store().note(note_.id)->text, QStringLiteral("hello"));
}

} // namespace
} // namespace kyrozand
