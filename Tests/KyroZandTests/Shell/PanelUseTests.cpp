// The panel as a user meets it: the real program, opened by hover or by the hot key,
// used with the pointer and the keyboard through the X server, next to another
// program's windows (GTK 3, as a file manager's), with the clipboard and the screen
// read back from outside the program.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>
#include <xcb/xcb.h>

#include "Shelf/ShelfDragHelper.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ScreenFrames.h"
#include "Shell/ShellTestSupport.h"

// A namespace of its own: sources are compiled in batches, and other program tests have
// helpers of the same names.
namespace kyrozand::panel_use {
namespace {

using testing::run;
using testing::spin;
using testing::waitUntil;

QString n(int value) {
    return QString::number(value);
}

void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

QRect geometry(const QString& window) {
    QRect out;
    for (const QString& line : run(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                   .split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            out.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            out.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            out.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            out.setHeight(value);
    }
    return out;
}

void pointer(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), n(at.x()), n(at.y())});
}

void click(const QPoint& at, int button = 1) {
    xdotool({QStringLiteral("mousemove"), n(at.x()), n(at.y()), QStringLiteral("sleep"),
             QStringLiteral("0.1"), QStringLiteral("click"), n(button)});
}

// Another program's window: GTK's drop target or drag source, printing what happens.
class Peer {
public:
    Peer(const QString& mode, const QPoint& at, const QStringList& more = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(KYROZAND_GTK_PEER), QStringList{mode, n(at.x()), n(at.y())} + more);
        EXPECT_TRUE(waitUntil([this] { return ready() || process_.state() == QProcess::NotRunning; }))
            << "the other program neither showed its window nor ended";
    }
    ~Peer() {
        process_.kill();
        process_.waitForFinished(2000);
    }
    [[nodiscard]] bool ready() {
        for (const QString& line : lines(QStringLiteral("ready"))) {
            const QStringList f = line.split(QLatin1Char(' '));
            frame_ = QRect(f.value(0).toInt(), f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt());
        }
        return !frame_.isNull();
    }
    [[nodiscard]] QPoint centre() const { return frame_.center(); }
    QStringList lines(const QString& prefix) {
        lines_ +=
            QString::fromUtf8(process_.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList out;
        for (const QString& line : std::as_const(lines_))
            if (line.startsWith(prefix + QLatin1Char(' ')))
                out << line.mid(prefix.size() + 1);
        return out;
    }

private:
    QProcess process_;
    QStringList lines_;
    QRect frame_;
};

// The real program in a home of its own, with one file on its Tray and the Tray as the
// tab its panel opens on.
class Program {
public:
    // The program's own messages go to the test's output unless asked for separately.
    explicit Program(QProcess::ProcessChannelMode output = QProcess::ForwardedErrorChannel) {
        file_ = home_.filePath(QStringLiteral("report.txt"));
        testing::ShelfFixture::write(file_, "hello");
        QDir().mkpath(home_.filePath(QStringLiteral("config/KyroZand")));
        QDir().mkpath(home_.filePath(QStringLiteral("data/KyroZand")));
        testing::ShelfFixture::write(home_.filePath(QStringLiteral("config/KyroZand/defaults.json")),
                                     R"({"layout.defaultTab":"Tray","hoverDelay":0.05})");
        testing::ShelfFixture::write(
            home_.filePath(QStringLiteral("data/KyroZand/shelf.json")),
            QStringLiteral(R"([{"addedAt":"2026-12-10T19:22:11Z","displayName":"report.txt","filePath":"%1",)"
                           R"("id":"00000000-0000-4000-8000-000000000001","isStoredCopy":false,)"
                           R"("kind":{"file":{"bookmark":""}}}])")
                .arg(file_)
                .toUtf8());
        process_.setProcessChannelMode(output);
        kyrozand::testing::startProgram(process_, home_);
        EXPECT_TRUE(waitUntil([this] { return !window().isEmpty(); })) << "the program showed no panel";
        closed_ = geometry(window());
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    [[nodiscard]] QString window() const { return windows(QStringLiteral("^KyroZand \u2014 ")).value(0); }
    [[nodiscard]] QStringList windows(const QString& name) const {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), n(int(process_.processId())), QStringLiteral("--name"), name})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // How many of the program's windows are on screen: the panel, and a menu or a dialog
    // it shows.
    [[nodiscard]] qsizetype shownWindowCount() const {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), n(int(process_.processId())), QStringLiteral("--class"),
                    QStringLiteral(".")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }
    // Whether the panel has the keyboard at the X server.
    [[nodiscard]] bool hasKeyboard() const {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == window();
    }
    [[nodiscard]] QString fileUri() const { return QUrl::fromLocalFile(file_).toString(QUrl::FullyEncoded); }
    [[nodiscard]] QProcess& process() { return process_; }
    [[nodiscard]] QRect closed() const { return closed_; }
    [[nodiscard]] bool isOpen() const { return geometry(window()).height() > closed_.height() + 100; }
    [[nodiscard]] bool isClosed() const { return geometry(window()) == closed_; }

    // Rests the pointer on the closed panel until it opens; the open frame.
    QRect openByHover() {
        int step = 0;
        EXPECT_TRUE(waitUntil([&] {
            if (step++ % 40 == 0)
                pointer(QPoint(closed_.center().x(), closed_.top() + 4 + (step / 40) % 2));
            return isOpen();
        })) << "resting the pointer on the closed panel did not open it";
        return atRest();
    }
    // Waits until the panel's animation is over: the content the program shows a screen
    // reader fills the window, and the window has that frame on the X server; the frame.
    QRect atRest() const {
        QRect frame;
        EXPECT_TRUE(waitUntil([&] {
            frame = geometry(window());
            return testing::accessibleRest(process_.processId()).contains(frame);
        })) << "the panel never came to rest";
        return frame;
    }
    // Where a control of the program shows, found by its role and accessible name as a
    // screen reader finds it; its centre is where the pointer clicks it.
    [[nodiscard]] QPoint place(const QString& role, const QString& name) const {
        return testing::accessiblePlace(process_.processId(), role, name).center();
    }
    // The open Tray's controls.
    [[nodiscard]] QPoint pin() const {
        return place(QStringLiteral("push button"), QStringLiteral("Keep this Zand open"));
    }
    [[nodiscard]] QPoint gear() const {
        return place(QStringLiteral("push button"), QStringLiteral("Settings"));
    }
    [[nodiscard]] QPoint firstTile() const {
        return place(QStringLiteral("list item"), QStringLiteral("report.txt"));
    }
    [[nodiscard]] QPoint addFiles() const {
        return place(QStringLiteral("push button"), QStringLiteral("Add Files\u2026"));
    }
    [[nodiscard]] QPoint menuItem(const QString& name) const {
        return place(QStringLiteral("menu item"), name);
    }

private:
    QTemporaryDir home_;
    QString file_;
    QProcess process_;
    QRect closed_;
};

class PanelUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PANEL_USE_SESSION"))
            GTEST_SKIP() << "drives the real program in an X session of its own (ctest -R panel-use)";
        // A desktop of one colour, so a frame of the panel without content shows.
        run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#2F5F8F")});
    }
    static void away() { pointer(QPoint(700, 900)); }
};

// Presses at `from`, takes the pointer to `to` in steps and leaves the button down.
void pressAndMove(const QPoint& from, const QPoint& to) {
    xdotool(testing::pressAndMoveArguments(from, to));
}

void release(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), n(at.x() + 3), n(at.y() + 3), QStringLiteral("sleep"),
             QStringLiteral("0.2"), QStringLiteral("mouseup"), QStringLiteral("1")});
}

TEST_F(PanelUseTest, ATrayTileDragsIntoAGtkWindowFromAPanelOpenedByHover) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    Peer target(QStringLiteral("target"), QPoint(40, 560));
    ASSERT_TRUE(target.ready());
    struct Case {
        const char* name;
        bool pinned;
    };
    for (const Case& c : {Case{"not pinned", false}, Case{"pinned", true}}) {
        SCOPED_TRACE(c.name);
        const int before = target.lines(QStringLiteral("uri")).size();
        const QRect open = program.openByHover();
        ASSERT_TRUE(program.isOpen());
        if (c.pinned)
            click(program.pin());
        // The pointer leaves the panel with the tile and rests over the other window
        // past two collapse checks: the panel waits for the drop.
        pressAndMove(program.firstTile(), target.centre());
        spin(1600);
        EXPECT_EQ(geometry(program.window()), open);
        release(target.centre());
        ASSERT_TRUE(waitUntil([&] { return target.lines(QStringLiteral("uri")).size() > before; }));
        EXPECT_EQ(target.lines(QStringLiteral("uri")).mid(before), QStringList{program.fileUri()});
        if (c.pinned) {
            spin(1500);
            EXPECT_EQ(geometry(program.window()), open);
            click(program.pin());
            away();
        }
        // After the drop it collapses as it would have.
        EXPECT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
}

// A file manager that reads the dragged files while the pointer moves over it, asking
// with the wall clock's seconds instead of the drag's time, and takes the drop only once
// it has them (PCManFM): its request was refused and the drop lost.
TEST_F(PanelUseTest, ATrayTileDragsIntoAWindowThatReadsTheFilesBeforeTheDrop) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    Peer target(QStringLiteral("prefetch"), QPoint(40, 560));
    ASSERT_TRUE(target.ready());
    for (int drag = 1; drag <= 3; ++drag) {
        SCOPED_TRACE(drag);
        program.openByHover();
        ASSERT_TRUE(program.isOpen());
        pressAndMove(program.firstTile(), target.centre());
        // A user drops once the window shows it takes the drop: it has read the files
        // (the program answered its early request) and said so to the program. A drop
        // before that is refused by such a window, however quick the program was.
        ASSERT_TRUE(waitUntil([&] { return target.lines(QStringLiteral("fetched")).size() == drag; }))
            << "the other program never had an answer to its request";
        ASSERT_EQ(target.lines(QStringLiteral("fetched")).constLast(), QStringLiteral("1"))
            << "the program refused the other program's request for the files";
        pointer(target.centre() + QPoint(3, 3));
        ASSERT_TRUE(waitUntil([&] { return target.lines(QStringLiteral("accepting")).size() == drag; }));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return target.lines(QStringLiteral("uri")).size() == drag; }));
        EXPECT_EQ(target.lines(QStringLiteral("uri")).constLast(), program.fileUri());
        ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
}

// "Add Files…" pressed while another program has the focus: the chooser takes it, so
// typing and Escape reach the chooser, not the other program.
TEST_F(PanelUseTest, TheAddFilesChooserTakesTheFocusFromAnotherProgram) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    Peer other(QStringLiteral("target"), QPoint(40, 560));
    ASSERT_TRUE(other.ready());
    const auto focus = [] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
    };
    const auto chooser = [&] { return program.windows(QStringLiteral("^Open$")).value(0); };
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        click(other.centre());
        const QString before = focus();
        ASSERT_TRUE(waitUntil([&] { return focus() == before && !before.isEmpty(); }));
        program.openByHover();
        ASSERT_TRUE(program.isOpen());
        click(program.addFiles());
        ASSERT_TRUE(waitUntil([&] { return !chooser().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return focus() == chooser(); }))
            << "the focus is on " << focus().toStdString();
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(waitUntil([&] { return chooser().isEmpty(); }));
        away();
        ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
}

TEST_F(PanelUseTest, CopyFromAHoverOpenedTrayReachesTheClipboard) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    const auto clipboard = [](const char* type) {
        return run(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QString::fromLatin1(type)})
            .trimmed();
    };
    const auto otherProgramCopies = [] {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write("from another program");
        xclip.closeWriteChannel();
        testing::finishesWithinEntry(xclip);
    };
    otherProgramCopies();
    ASSERT_EQ(clipboard("UTF8_STRING"), QStringLiteral("from another program"));
    // The menu's "Copy", with the pointer only.
    program.openByHover();
    const QPoint tile = program.firstTile();
    const qsizetype shown = program.shownWindowCount();
    click(tile, 3);
    ASSERT_TRUE(waitUntil([&] { return program.shownWindowCount() > shown; })) << "the tile showed no menu";
    click(program.menuItem(QStringLiteral("Copy")));
    EXPECT_TRUE(waitUntil([&] { return clipboard("text/uri-list") == program.fileUri(); }));

    // Ctrl+C on the selected tile.
    otherProgramCopies();
    away();
    ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    program.openByHover();
    click(program.firstTile());
    // The click has given the panel the keyboard.
    ASSERT_TRUE(waitUntil([&] { return program.hasKeyboard(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(waitUntil([&] { return clipboard("text/uri-list") == program.fileUri(); }));
}

// One event that another program sends the panel's window (or, for a paste, asks the
// server to pass on) stamped an hour ahead of the X server's clock, as XSendEvent lets
// any program do. `atom` is the selection asked for, the property or the message.
struct AheadEvent {
    const char* name;
    uint8_t type;
    const char* atom;
    bool sent;
};

// Another program on its own connection: sends `event` to `window` and waits until the
// program has read it. The program reads its events in order, so its answer to a
// request sent after the event, to a window of its own, says it has.
void sendStampedAhead(const AheadEvent& event, xcb_window_t window, const QPoint& over) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto atom = [c](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto makeWindow = [&] {
        const xcb_window_t made = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, made, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        return made;
    };
    const xcb_window_t own = makeWindow();
    const xcb_window_t reader = makeWindow();
    // The server's time now, from a property change on our own window.
    const xcb_atom_t property = atom("KYROZAND_TEST_AHEAD");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (now == XCB_CURRENT_TIME) {
        xcb_generic_event_t* e = xcb_wait_for_event(c);
        ASSERT_NE(e, nullptr);
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            now = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
        std::free(e);
    }
    const xcb_timestamp_t ahead = now + 3600000;
    const auto send = [&](const auto& e) {
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    };
    const auto request = [&](xcb_window_t requestor, xcb_atom_t selection, xcb_timestamp_t time) {
        xcb_selection_request_event_t e{};
        e.response_type = XCB_SELECTION_REQUEST;
        e.time = time;
        e.owner = window;
        e.requestor = requestor;
        e.selection = selection;
        e.target = atom("UTF8_STRING");
        e.property = property;
        send(e);
    };
    const auto message = [&](const char* type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom(type);
        std::copy(data.begin(), data.end(), e.data.data32);
        send(e);
    };
    switch (event.type) {
    case XCB_SELECTION_REQUEST:
        if (event.sent)
            request(own, atom(event.atom), ahead);
        else
            xcb_convert_selection(c, own, atom(event.atom), atom("UTF8_STRING"), property, ahead);
        break;
    case XCB_PROPERTY_NOTIFY: {
        xcb_property_notify_event_t e{};
        e.response_type = XCB_PROPERTY_NOTIFY;
        e.window = window;
        e.atom = atom(event.atom);
        e.time = ahead;
        e.state = XCB_PROPERTY_NEW_VALUE;
        send(e);
        break;
    }
    case XCB_KEY_PRESS: {
        xcb_key_press_event_t e{};
        e.response_type = XCB_KEY_PRESS;
        e.detail = 50; // Shift
        e.time = ahead;
        e.root = screen->root;
        e.event = window;
        e.same_screen = 1;
        send(e);
        break;
    }
    case XCB_CLIENT_MESSAGE:
        if (std::strcmp(event.atom, "XdndPosition") == 0) {
            // A drag of text from our window passing over the panel, then leaving.
            message("XdndEnter", {own, 5u << 24, atom("text/plain"), 0, 0});
            message("XdndPosition",
                    {own, 0, uint32_t(over.x() << 16 | over.y()), ahead, atom("XdndActionCopy")});
            message("XdndLeave", {own, 0, 0, 0, 0});
        } else {
            message("WM_PROTOCOLS", {atom(event.atom), ahead, 0, 0, 0});
        }
        break;
    default:
        FAIL() << "no such event in the table";
    }
    request(reader, atom("XdndSelection"), XCB_CURRENT_TIME);
    xcb_flush(c);
    bool read = false;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const bool answer = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                            reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == reader;
        std::free(e);
        if (answer) {
            read = true;
            break;
        }
    }
    xcb_disconnect(c);
    EXPECT_TRUE(read);
}

// Each such event once left Qt's clock in the future: the server refused every later
// copy and drag of the program (the drag offers its files through a selection, as a
// copy does).
TEST_F(PanelUseTest, CopyAndDragStillWorkAfterEventsStampedAheadOfTheServer) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    Peer target(QStringLiteral("target"), QPoint(40, 560));
    ASSERT_TRUE(target.ready());
    const auto clipboard = [] {
        return run(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QStringLiteral("text/uri-list")})
            .trimmed();
    };
    const auto otherProgramCopies = [] {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write("from another program");
        xclip.closeWriteChannel();
        testing::finishesWithinEntry(xclip);
    };
    program.openByHover();
    const auto copyTile = [&] {
        click(program.firstTile());
        // The click has given the panel the keyboard.
        ASSERT_TRUE(waitUntil([&] { return program.hasKeyboard(); }));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    };
    const auto window = xcb_window_t(program.window().toULong());
    for (const AheadEvent& event : {
             AheadEvent{"a paste of our clipboard", XCB_SELECTION_REQUEST, "CLIPBOARD", false},
             AheadEvent{"a request for the secondary selection", XCB_SELECTION_REQUEST, "SECONDARY", true},
             AheadEvent{"a request for the drag's selection", XCB_SELECTION_REQUEST, "XdndSelection", true},
             AheadEvent{"a property change", XCB_PROPERTY_NOTIFY, "KYROZAND_TEST_AHEAD", true},
             AheadEvent{"a key press", XCB_KEY_PRESS, "", true},
             AheadEvent{"a drag passing over the panel", XCB_CLIENT_MESSAGE, "XdndPosition", true},
             AheadEvent{"a hand-over of the focus", XCB_CLIENT_MESSAGE, "WM_TAKE_FOCUS", true},
         }) {
        SCOPED_TRACE(event.name);
        copyTile();
        ASSERT_TRUE(waitUntil([&] { return clipboard() == program.fileUri(); }));
        sendStampedAhead(event, window, program.firstTile());
        otherProgramCopies();
        ASSERT_TRUE(waitUntil([&] { return clipboard() != program.fileUri(); }));
        copyTile();
        EXPECT_TRUE(waitUntil([&] { return clipboard() == program.fileUri(); }));
    }
    pressAndMove(program.firstTile(), target.centre());
    release(target.centre());
    EXPECT_TRUE(
        waitUntil([&] { return target.lines(QStringLiteral("uri")) == QStringList{program.fileUri()}; }));
}

TEST_F(PanelUseTest, TheHotKeyOpensAPanelThatStaysOpenWhileOurSettingsWindowHasTheFocus) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    // The gear shows the program's menu on a desktop without a system tray; its
    // "Settings…" opens the settings window.
    program.openByHover();
    const qsizetype shown = program.shownWindowCount();
    click(program.gear());
    ASSERT_TRUE(waitUntil([&] { return program.shownWindowCount() > shown; })) << "the gear showed no menu";
    click(program.menuItem(QStringLiteral("Settings\u2026")));
    ASSERT_TRUE(waitUntil([&] { return !program.windows(QStringLiteral("^KyroZand Settings$")).isEmpty(); }));
    const QString settings = program.windows(QStringLiteral("^KyroZand Settings$")).value(0);
    away();
    ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    int stayedOpen = 0;
    for (int press = 1; press <= 20; ++press) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), settings});
        spin(200);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
        const bool opened = waitUntil([&] { return program.isOpen(); });
        // Closing again came within 1.5 s when it came.
        spin(1500);
        if (opened && program.isOpen())
            ++stayedOpen;
        else
            ADD_FAILURE() << "press " << press << " did not leave the panel open";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
        ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
    EXPECT_EQ(stayedOpen, 20);
}

// A screen reader walks the program's tree again and again, and follows its events,
// while the hot key opens the panel with the keyboard and collapses it: whatever the
// open and the collapse take apart or move, the reader is never handed it.
TEST_F(PanelUseTest, AScreenReaderReadingWhileTheHotKeyOpensAndCollapsesThePanel) {
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    QProcess& process = program.process();
    const auto running = [&] { return process.state() != QProcess::NotRunning; };
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KYROZAND_ACCESSIBLE_READER), n(int(process.processId()))});
    ASSERT_TRUE(reader.waitForStarted());
    // The keys go once the reader is reading the program's windows: its start can take
    // longer than the twenty presses.
    ASSERT_TRUE(waitUntil([&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }));
    ASSERT_EQ(reader.readLine().trimmed(), QByteArray("reading")) << "the reader never reached the panel";
    // Each change is read at once, while it happens, and in the moments after it.
    for (int press = 1; press <= 20 && running(); ++press) {
        SCOPED_TRACE(press);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
        const bool open = press % 2 == 1;
        EXPECT_TRUE(waitUntil([&] { return !running() || (open ? program.isOpen() : program.isClosed()); }));
    }
    EXPECT_TRUE(running()) << "the program ended while read: status " << process.exitCode();
    ::kill(static_cast<pid_t>(reader.processId()), SIGTERM);
    ASSERT_TRUE(testing::finishesWithinEntry(reader));
    EXPECT_EQ(reader.exitCode(), 0);
    EXPECT_GT(reader.readAllStandardOutput().trimmed().toInt(), 0) << "the reader never reached the panel";
    if (running()) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(testing::finishesWithinEntry(process));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    }
}

// Whether a picture of the open frame is the panel's background with nothing on it:
// nearly all of it the panel's near-black, and no light pixel of text.
bool emptyBackground(const QImage& frame) {
    qsizetype dark = 0;
    qsizetype light = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = line[x];
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) <= 24)
                ++dark;
            else if (std::min({qRed(p), qGreen(p), qBlue(p)}) >= 160)
                ++light;
        }
    }
    return dark * 10 >= qsizetype(frame.width()) * frame.height() * 9 && light < 20;
}

TEST_F(PanelUseTest, NoFrameOfACollapseIsTheOpenOutlineWithoutContent) {
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with a compositor" : "without a compositor");
        QProcess xcompmgr;
        if (compositor) {
            xcompmgr.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(testing::startsWithinEntry(xcompmgr));
            ASSERT_TRUE(waitUntil([] { return testing::compositorRunning(); }))
                << "xcompmgr did not start compositing";
        }
        Program program;
        ASSERT_FALSE(program.window().isEmpty());
        for (int collapse = 1; collapse <= 8; ++collapse) {
            SCOPED_TRACE(collapse);
            // Every other collapse meets a window manager that stalls, as on a busy
            // machine: the window keeps the open size well past the panel's wait for it.
            const bool stalled = collapse % 2 == 0;
            SCOPED_TRACE(stalled ? "the window manager stalled" : "the window manager answering");
            const QRect open = program.openByHover();
            testing::ScreenFrames frames(open, program.window().toUInt());
            spin(150);
            {
                const pid_t manager = stalled ? qEnvironmentVariableIntValue("KYROZAND_SESSION_WM_PID") : 0;
                struct Resume {
                    pid_t pid;
                    ~Resume() {
                        if (pid > 0)
                            ::kill(pid, SIGCONT);
                    }
                } resume{manager};
                if (stalled) {
                    ASSERT_GT(manager, 0) << "the session names its window manager";
                    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
                }
                away();
                if (stalled)
                    spin(1500);
            }
            ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
            spin(200);
            const QList<testing::ScreenFrames::Frame> seen = frames.stopWithFrames();
            ASSERT_GE(seen.size(), 2);
            EXPECT_FALSE(seen.front().frameBehind);
            EXPECT_FALSE(emptyBackground(seen.front().picture)) << "the open panel shows its content";
            // Where the window manager's frame had not yet taken the panel's new outline,
            // the black around the panel is that frame's: only the pictures of the
            // program's own outline are judged.
            for (int i = 0; i < seen.size(); ++i) {
                if (!seen.at(i).frameBehind && emptyBackground(seen.at(i).picture)) {
                    const QString path =
                        QDir::temp().filePath(QStringLiteral("kyrozand-collapse-%1.png").arg(i));
                    seen.at(i).picture.save(path);
                    ADD_FAILURE() << "frame " << i << " of " << seen.size()
                                  << " is empty: " << path.toStdString();
                }
            }
        }
        if (compositor) {
            xcompmgr.terminate();
            xcompmgr.waitForFinished(3000);
        }
    }
}

// A compositing manager for a test, stopped again when it goes; none when not asked.
class Compositor {
public:
    explicit Compositor(bool on) {
        if (!on)
            return;
        process_.start(QStringLiteral("xcompmgr"), {});
        process_.waitForStarted();
        EXPECT_TRUE(waitUntil([] { return testing::compositorRunning(); }))
            << "xcompmgr did not start compositing";
    }
    ~Compositor() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(3000);
        EXPECT_TRUE(waitUntil([] { return !testing::compositorRunning(); })) << "xcompmgr did not stop";
    }

private:
    QProcess process_;
};

// Where, along the band of `picture` at `top`, the pattern of light and dark pixels of
// `mark` is found (left edges, one per place).
QList<int> placesOf(const QImage& mark, const QImage& picture, int top) {
    const auto light = [](QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) >= 160; };
    const auto dark = [](QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) <= 60; };
    QList<QPoint> lights;
    QList<QPoint> darks;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb p = mark.pixel(x, y);
            if (light(p))
                lights.append({x, y});
            else if (dark(p))
                darks.append({x, y});
        }
    QList<int> places;
    for (int left = 0; left + mark.width() <= picture.width(); ++left) {
        qsizetype lit = 0;
        qsizetype unlit = 0;
        for (const QPoint& at : std::as_const(lights))
            lit += light(picture.pixel(left + at.x(), top + at.y())) ? 1 : 0;
        for (const QPoint& at : std::as_const(darks))
            unlit += light(picture.pixel(left + at.x(), top + at.y())) ? 0 : 1;
        if (lights.size() > 20 && lit * 10 >= lights.size() * 9 && unlit * 10 >= darks.size() * 9 &&
            (places.isEmpty() || left - places.back() > 8))
            places.append(left);
    }
    return places;
}

// A tab switch changes the open panel's size. Once the window manager drew the old
// picture beside the new, narrower one for a third of a second: two headers side by side.
TEST_F(PanelUseTest, NoPictureOfATabSwitchShowsTheOldContentBesideTheNew) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        Compositor compositor(composited);
        Program program;
        ASSERT_FALSE(program.window().isEmpty());
        const QRect tray = program.openByHover();
        ASSERT_TRUE(program.isOpen());
        const auto tab = [&](const char* name) { return program.place(QStringLiteral("page tab"), QLatin1String(name)); };
        click(tab("Zand"));
        ASSERT_TRUE(waitUntil([&] { return geometry(program.window()).width() != tray.width(); }));
        const QRect zand = program.atRest();
        const QRect area = tray.united(zand);
        // The header's first tab button, from the panel at rest, as the header row
        // shows it.
        const QImage rest = testing::ScreenFrames::grab(area);
        const QRect symbols(zand.left() + 16 - area.left(), zand.top() + 10 - area.top(), 44, 26);
        const QImage mark = rest.copy(symbols);
        ASSERT_EQ(placesOf(mark, rest, symbols.top()).size(), 1);
        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE(round);
            for (const bool toTray : {true, false}) {
                const QRect to = toTray ? tray : zand;
                const QPoint button = tab(toTray ? "Tray" : "Zand");
                testing::ScreenFrames frames(area);
                click(button);
                ASSERT_TRUE(waitUntil([&] { return geometry(program.window()) == to; }));
                // A panel that grows has its final size before its animation has run, and
                // until the animation's first frame is drawn, the X server shows the old
                // picture moved with the window's left edge: the header stands where the
                // panel at rest puts it, though the switch has not begun. So the program
                // is first asked whether its animation is over; on a busy machine the
                // frames then reach the screen late, so the pictures are read until the
                // header stands where the panel at rest puts it.
                ASSERT_EQ(program.atRest(), to);
                const int restLeft = to.left() + 16 - area.left();
                const auto showsRest = [&](const QImage& picture) {
                    const QList<int> places = placesOf(mark, picture, symbols.top());
                    return places.size() == 1 && std::abs(places.front() - restLeft) <= 3;
                };
                const bool atRest = waitUntil([&] { return showsRest(testing::ScreenFrames::grab(area)); });
                spin(100);
                const QList<QImage> seen = frames.stop();
                ASSERT_GE(seen.size(), 2);
                for (int i = 0; i < seen.size(); ++i) {
                    const QList<int> headers = placesOf(mark, seen.at(i), symbols.top());
                    // A growing panel may cut its header while the content has its final
                    // size; a second header is the old picture left beside the new one.
                    if (headers.size() > 1) {
                        const QString path =
                            QDir::temp().filePath(QStringLiteral("kyrozand-tab-%1.png").arg(i));
                        seen.at(i).save(path);
                        ADD_FAILURE() << "picture " << i << " of " << seen.size() << " shows "
                                      << headers.size() << " headers: " << path.toStdString();
                    }
                }
                if (!atRest || !showsRest(seen.back())) {
                    // Every picture of the switch is kept, for the order in which the
                    // panel showed them.
                    for (int i = 0; i < seen.size(); ++i)
                        seen.at(i).save(
                            QDir::temp().filePath(QStringLiteral("kyrozand-tab-rest-%1.png").arg(i)));
                    const QList<int> last = placesOf(mark, seen.back(), symbols.top());
                    ADD_FAILURE() << "the panel at rest does not show its header"
                                  << (atRest
                                          ? ", though the screen showed it at rest before: the last picture"
                                          : ": the last picture")
                                  << " has " << last.size() << " header(s)"
                                  << (last.isEmpty() ? std::string()
                                                     : " at x " + std::to_string(last.front()))
                                  << ", the panel at rest has it at x " << restLeft << "; " << seen.size()
                                  << " pictures kept as kyrozand-tab-rest-N.png in the temporary folder"
                                  << (frames.endedEarly() ? "; the screen's reading ended early, on a read "
                                                            "the X server refused"
                                                          : "");
                }
            }
        }
        // Moved off, so the next round's hover starts from outside.
        away();
        ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
}

// Opening under a compositor once showed a black panel-sized picture for a sixth of a
// second: the window had its open size before anything was drawn in it.
TEST_F(PanelUseTest, NoPictureOfAnOpenUnderACompositorIsABlackPanel) {
    Compositor compositor(true);
    Program program;
    ASSERT_FALSE(program.window().isEmpty());
    const QRect open = program.openByHover();
    away();
    ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    for (int opening = 1; opening <= 20; ++opening) {
        SCOPED_TRACE(opening);
        testing::ScreenFrames frames(open);
        ASSERT_EQ(program.openByHover(), open);
        const QList<QImage> seen = frames.stop();
        ASSERT_GE(seen.size(), 2);
        EXPECT_FALSE(emptyBackground(seen.back())) << "the open panel shows its content";
        for (int i = 0; i < seen.size(); ++i) {
            if (emptyBackground(seen.at(i))) {
                const QString path = QDir::temp().filePath(QStringLiteral("kyrozand-open-%1.png").arg(i));
                seen.at(i).save(path);
                ADD_FAILURE() << "picture " << i << " of " << seen.size()
                              << " is black: " << path.toStdString();
            }
        }
        away();
        ASSERT_TRUE(waitUntil([&] { return program.isClosed(); }));
    }
}

// A pids cgroup of its own for a process, capped at the tasks it has: the user's thread
// limit reached while the program runs. Removed once the process is gone.
class ThreadCap {
public:
    explicit ThreadCap(qint64 pid) {
        for (const QString& root :
             {QStringLiteral("/sys/fs/cgroup/pids"), QStringLiteral("/sys/fs/cgroup")}) {
            if (!QFileInfo::exists(root + QStringLiteral("/cgroup.procs")))
                continue;
            const QString group = root + QStringLiteral("/kyrozand-thread-cap-%1").arg(::getpid());
            if (!QDir().mkdir(group))
                continue;
            group_ = group;
            capped_ = write(QStringLiteral("cgroup.procs"), QByteArray::number(pid)) &&
                      QFileInfo::exists(group + QStringLiteral("/pids.max")) &&
                      write(QStringLiteral("pids.max"), read(QStringLiteral("pids.current")).trimmed());
            return;
        }
    }
    ~ThreadCap() {
        if (!group_.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return QDir().rmdir(group_); })) << "the cgroup stayed in use";
        }
    }
    [[nodiscard]] bool capped() const { return capped_; }

private:
    [[nodiscard]] QByteArray read(const QString& name) const {
        QFile file(group_ + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool write(const QString& name, const QByteArray& value) const {
        QFile file(group_ + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }
    QString group_;
    bool capped_ = false;
};

// With the thread limit reached, opening the panel paints its whole background, a fill
// Qt splits over its thread pool; the pool's threads exist from the start, so no start
// is needed and none can fail. The panel opens and closes, and SIGTERM ends the program
// in order. A library that cannot make a thread of its own and ends the program (GLib
// does) may do so, but only after the quit's saving steps.
TEST_F(PanelUseTest, ThePanelStaysUsableWithTheThreadLimitReached) {
    // Made before the program, so it goes after it: a cgroup can go only once empty.
    std::optional<ThreadCap> cap;
    Program program(QProcess::SeparateChannels);
    ASSERT_FALSE(program.window().isEmpty());
    cap.emplace(program.process().processId());
    if (!cap->capped())
        GTEST_SKIP() << "no pids cgroup can be made here";
    QProcess& process = program.process();
    const auto running = [&] { return process.state() != QProcess::NotRunning; };
    for (int round = 1; round <= 3 && running(); ++round) {
        SCOPED_TRACE(round);
        program.openByHover();
        if (!running())
            break;
        ASSERT_TRUE(program.isOpen());
        away();
        ASSERT_TRUE(waitUntil([&] { return program.isClosed() || !running(); }));
    }
    if (running()) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(testing::finishesWithinEntry(process));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return;
    }
    const QByteArray log = process.readAllStandardError();
    EXPECT_TRUE(log.contains(
        "KyroZand: a thread could not start (the thread limit is reached); saving before quitting"))
        << log.toStdString();
}

} // namespace
} // namespace kyrozand::panel_use
