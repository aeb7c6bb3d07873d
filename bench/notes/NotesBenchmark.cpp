// The notes with 1,000 notes of 10 KB each.
//
// BM_Keystroke: one keystroke into the selected note, from the store's change to the
// note list repainted, with the list in "Title (A–Z)" order (every title and sort key
// computed again), beside the same with a single note. Argument: number of notes.
//
// BM_SaveNow: writing those 10 MB with saveNow(), beside AtomicFile::write of the same
// bytes in turns in the same iterations (and apart, BM_AtomicWrite).
//
// BM_TypingIntoALongNote: one key typed into the editor of the selected note, as the
// window system hands it over, up to the editor and the list painted again: the main
// thread's whole share of a keystroke. Argument: the note's size in KB (0 is a one-line
// note, the reference; 5120 is 5 MB in 80,000 lines). BM_SaveFallsDue: what a save that
// falls due while typing costs the main thread with that note (a copy of the list handed
// to the store's thread), and the next key after it.
//
// BM_TypingWithTwoViews: the same key with a second widget showing the same note, as a
// second display's panel does: the key up to both editors and both lists painted.
// Argument as above; the one-line note is the reference.
//
// BM_FirstShowing: the widget made and shown on the long note, as opening the notes
// tool does: the figure is the longest time the main thread did not turn its event
// loop (1 ms heartbeat), from making the widget until the whole note is in the editor
// and its count is shown; `whole_ms` is how long that took in all, and `start_ms` the
// making and first painting alone (the note's start on screen). Argument as above.
// The figure is the mean over the iterations; `worst_ms` is the longest of them all.
//
// BM_TypingWhileShowing: a key typed at every turn of the event loop while that long
// note comes into the editor: the figure is the longest a key took (the key up to the
// editor and the list painted again), `median_key_ms` the median, `keys` how many.
//
// Beside each longest stop, `idle_ms`: the longest an event loop with nothing to do did
// not turn, measured right after for as long (up to 3 s): what the machine's load alone
// costs, which no work of the program's can go under.
//
// BM_Paste: Ctrl+V in the editor of a short note while another program (xclip) holds
// a text of the argument's size in KB on the X clipboard, as the user pastes: the
// figure is the longest time the main thread did not turn its event loop from the key
// until the whole text is in the editor and its count is shown; `read_ms` is how long
// the clipboard's read and the text's decoding took (the paste's end), `whole_ms` all
// of it; `worst_ms` as above. Needs an X display and xclip; the program's own widgets are
// drawn offscreen.
//
// The settings these measures select the note in are written on a thread of their own,
// as the program's are: written on the main thread, the first iteration's stop was that
// write's wait for the disk (38–436 ms on a busy one), not the note's.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <malloc.h>

#include "../BenchRun.h"
#include "../LongestStop.h"
#include "../Paired.h"
#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Panel/PanelLabel.h"
#include "Support/AtomicFile.h"
#include "Support/FieldPaste.h"
#include "Support/MainScheduler.h"
#include "Support/PaintingPool.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;

namespace {

// Delayed saves never fall due while measuring.
class NoScheduler final : public MainScheduler {
public:
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<ScheduledWork>();
    }
};

QString noteText(int index) {
    // About 10 KB: a title line and a body of words.
    QString text = QStringLiteral("Note %1 about item %2\n").arg(index).arg((index * 7919) % 1000);
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ");
    while (text.size() < 10 * 1024)
        text += line;
    return text.left(10 * 1024);
}

struct Fixture {
    QTemporaryDir dir;
    NoScheduler scheduler;
    std::unique_ptr<NotesStore> store;

    explicit Fixture(int count) {
        store =
            std::make_unique<NotesStore>(QDir(dir.path()).filePath(QStringLiteral("notes.json")), scheduler);
        for (int i = 0; i < count; ++i)
            store->createNote(noteText(i));
    }
};

void BM_Keystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    QTemporaryDir home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    defaults.setText(NotesWidgetView::kSortOrderKey, QStringLiteral("alphabetical"));
    NotesWidgetView widget(*f.store, defaults);
    widget.resize(700, 300);
    widget.show();
    QApplication::processEvents();
    const zand::Uuid id = widget.selectedNote()->id;
    QString text = widget.selectedNote()->text;
    for (auto _ : state) {
        text.append(QLatin1Char('x'));
        f.store->updateText(text, id);
        widget.listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_Keystroke)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// A note of about `kilobytes` KB in lines of 64 characters (none: a one-line note).
QString longText(int kilobytes) {
    if (kilobytes == 0)
        return QStringLiteral("A short note");
    const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog, line %1 of the note.\n");
    QString text;
    text.reserve(static_cast<qsizetype>(kilobytes) * 1024 + 128);
    for (int i = 0; text.size() < static_cast<qsizetype>(kilobytes) * 1024; ++i)
        text += line.arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

struct Typing {
    QTemporaryDir home;
    QTemporaryDir dir;
    NoScheduler scheduler;
    std::unique_ptr<NotesStore> store;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<NotesWidgetView> widget;

    Typing(int kilobytes, NotesStore::Threading threading, MainScheduler* saves = nullptr) {
        store = std::make_unique<NotesStore>(QDir(dir.path()).filePath(QStringLiteral("notes.json")),
                                             saves != nullptr ? *saves : scheduler, NotesStore::Clock{},
                                             nullptr, threading);
        for (int i = 0; i < 20; ++i)
            store->createNote(noteText(i).left(400));
        const NotesItem note = store->createNote(longText(kilobytes));
        defaults =
            std::make_unique<UserDefaults>(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
        defaults->setText(NotesWidgetView::kSelectedNoteKey, QString::fromStdString(note.id.text()));
        widget = std::make_unique<NotesWidgetView>(*store, *defaults);
        widget->resize(700, 300);
        widget->show();
        // The long note is shown a slice at a time: typing starts once all of it is in.
        while (!widget->editor()->showingWhole())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QApplication::processEvents();
        // Typing in the middle of the note: what follows the cursor is the most to move.
        QTextCursor cursor = widget->editor()->textCursor();
        cursor.setPosition(static_cast<int>(note.text.size() / 2));
        widget->editor()->setTextCursor(cursor);
        widget->editor()->setFocus();
        QApplication::processEvents();
    }

    // A key as the window system hands it over, then the frame it causes.
    void key() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(widget->editor(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(widget->editor(), &release);
        widget->editor()->viewport()->repaint();
        widget->listView()->viewport()->repaint();
        QApplication::processEvents();
    }
};

void BM_TypingIntoALongNote(benchmark::State& state) {
    Typing typing(static_cast<int>(state.range(0)), NotesStore::Threading::callerThread);
    for (auto _ : state) {
        const benchpaired::Spent spent = benchpaired::measure([&] { typing.key(); });
        state.SetIterationTime(spent.wall);
    }
    state.counters["note_KB"] = static_cast<double>(typing.store->notes().first().text.size() * 2 / 1024);
}
BENCHMARK(BM_TypingIntoALongNote)
    ->Arg(0)
    ->Arg(5120)
    ->Arg(20480)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_TypingWithTwoViews(benchmark::State& state) {
    Typing typing(static_cast<int>(state.range(0)), NotesStore::Threading::callerThread);
    NotesWidgetView second(*typing.store, *typing.defaults);
    second.resize(700, 300);
    second.show();
    // The second view's slices and count are in before measuring.
    while (!second.editor()->showingWhole() || !typing.widget->editor()->showingWhole())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    for (auto _ : state) {
        const benchpaired::Spent spent = benchpaired::measure([&] {
            typing.key();
            second.editor()->viewport()->repaint();
            second.listView()->viewport()->repaint();
        });
        state.SetIterationTime(spent.wall);
    }
    if (second.editor()->toPlainText() != typing.widget->selectedNote()->text)
        state.SkipWithError("the second view does not show the note as it is");
}
BENCHMARK(BM_TypingWithTwoViews)->Arg(0)->Arg(5120)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FirstShowing(benchmark::State& state) {
    QTemporaryDir home;
    QTemporaryDir dir;
    NoScheduler scheduler;
    NotesStore store(QDir(dir.path()).filePath(QStringLiteral("notes.json")), scheduler);
    for (int i = 0; i < 20; ++i)
        store.createNote(noteText(i).left(400));
    const NotesItem note = store.createNote(longText(static_cast<int>(state.range(0))));
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")), nullptr,
                          UserDefaults::Threading::background);
    defaults.setText(NotesWidgetView::kSelectedNoteKey, QString::fromStdString(note.id.text()));
    std::vector<double> wholes;
    std::vector<double> starts;
    std::vector<double> idles;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer all;
        all.start();
        benchstop::LongestStop stops;
        NotesWidgetView widget(store, defaults);
        widget.resize(700, 300);
        widget.show();
        widget.repaint();
        starts.push_back(static_cast<double>(all.nsecsElapsed()) / 1e6);
        stops.mark();
        const auto counted = [&] {
            for (const PanelLabel* label : widget.findChildren<PanelLabel*>())
                if (label->isVisible() && label->text().endsWith(QStringLiteral(" characters")))
                    return true;
            return false;
        };
        while (!widget.editor()->showingWhole() || !counted())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double longest = stops.stop();
        wholes.push_back(static_cast<double>(all.nsecsElapsed()) / 1e6);
        worst = std::max(worst, longest);
        state.SetIterationTime(longest);
        state.PauseTiming();
        idles.push_back(benchstop::idleLongest(std::min(wholes.back() / 1e3, 3.0)) * 1e3);
        state.ResumeTiming();
    }
    state.counters["whole_ms"] = benchpaired::median(wholes);
    state.counters["start_ms"] = benchpaired::median(starts);
    state.counters["idle_ms"] = benchpaired::median(idles);
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_FirstShowing)->Arg(0)->Arg(5120)->Arg(20480)->Unit(benchmark::kMillisecond)->UseManualTime();

bool countShown(const NotesWidgetView& widget) {
    for (const PanelLabel* label : widget.findChildren<PanelLabel*>())
        if (label->isVisible() && label->text().endsWith(QStringLiteral(" characters")))
            return true;
    return false;
}

void BM_TypingWhileShowing(benchmark::State& state) {
    QTemporaryDir home;
    QTemporaryDir dir;
    NoScheduler scheduler;
    NotesStore store(QDir(dir.path()).filePath(QStringLiteral("notes.json")), scheduler);
    for (int i = 0; i < 20; ++i)
        store.createNote(noteText(i).left(400));
    // Only the store holds the note's text, as in the program: a copy kept here would
    // make the first key copy it whole.
    const zand::Uuid id = store.createNote(QString()).id;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")), nullptr,
                          UserDefaults::Threading::background);
    defaults.setText(NotesWidgetView::kSelectedNoteKey, QString::fromStdString(id.text()));
    std::vector<double> keys;
    std::vector<double> idles;
    for (auto _ : state) {
        store.updateText(longText(static_cast<int>(state.range(0))), id);
        NotesWidgetView widget(store, defaults);
        widget.resize(700, 300);
        widget.show();
        widget.editor()->setFocus();
        double longest = 0;
        do {
            const benchpaired::Spent spent = benchpaired::measure([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(widget.editor(), &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(widget.editor(), &release);
                widget.editor()->viewport()->repaint();
                widget.listView()->viewport()->repaint();
            });
            keys.push_back(spent.wall * 1000);
            longest = std::max(longest, spent.wall);
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        } while (!widget.editor()->showingWhole());
        if (widget.editor()->toPlainText() != store.note(id)->text)
            state.SkipWithError("the editor does not show the note as it is");
        state.SetIterationTime(longest);
        idles.push_back(benchstop::idleLongest(3.0) * 1e3);
    }
    state.counters["median_key_ms"] = benchpaired::median(keys);
    state.counters["idle_ms"] = benchpaired::median(idles);
    state.counters["keys"] = static_cast<double>(keys.size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypingWhileShowing)->Arg(5120)->Arg(20480)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Paste(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display with xclip");
        return;
    }
    FieldPaste::install();
    const QString pasted = longText(static_cast<int>(state.range(0)));
    QProcess owner;
    owner.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-loops"), QStringLiteral("0"),
                 QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!owner.waitForStarted()) {
        state.SkipWithError("needs xclip");
        return;
    }
    owner.write(pasted.toUtf8());
    while (owner.bytesToWrite() > 0 && owner.waitForBytesWritten(30000)) {
    }
    owner.closeWriteChannel();
    QTemporaryDir home;
    QTemporaryDir dir;
    NoScheduler scheduler;
    NotesStore store(QDir(dir.path()).filePath(QStringLiteral("notes.json")), scheduler);
    for (int i = 0; i < 20; ++i)
        store.createNote(noteText(i).left(400));
    const NotesItem note = store.createNote(QStringLiteral("A short note"));
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")), nullptr,
                          UserDefaults::Threading::background);
    defaults.setText(NotesWidgetView::kSelectedNoteKey, QString::fromStdString(note.id.text()));
    std::vector<double> reads;
    std::vector<double> wholes;
    std::vector<double> idles;
    double worst = 0;
    int ended = 0;
    QString told;
    QObject::connect(FieldPaste::instance(), &FieldPaste::pasteEnded, FieldPaste::instance(),
                     [&](QWidget*, const QString& sentence) {
                         ++ended;
                         told = sentence;
                     });
    // xclip holds the clipboard once it has read all of its input: read back until it does.
    const QByteArray start = pasted.left(64).toUtf8();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess out;
        out.start(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        out.waitForFinished(30000);
        if (out.readAllStandardOutput().startsWith(start))
            break;
        if (waited.elapsed() > 60000) {
            state.SkipWithError("xclip never held the clipboard");
            return;
        }
    }
    for (auto _ : state) {
        store.updateText(note.text, note.id);
        NotesWidgetView widget(store, defaults);
        widget.resize(700, 300);
        widget.show();
        widget.editor()->setFocus();
        widget.editor()->moveCursor(QTextCursor::End);
        QApplication::processEvents();
        QElapsedTimer all;
        all.start();
        benchstop::LongestStop stops;
        const int before = ended;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(widget.editor(), &press);
        stops.mark();
        double read = 0;
        while (ended == before || !widget.editor()->showingWhole() || !countShown(widget)) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (ended > before && read == 0)
                read = static_cast<double>(all.nsecsElapsed()) / 1e6;
        }
        const double longest = stops.stop();
        wholes.push_back(static_cast<double>(all.nsecsElapsed()) / 1e6);
        reads.push_back(read);
        if (!told.isEmpty() || store.note(note.id)->text.size() != note.text.size() + pasted.size()) {
            state.SkipWithError(("the text did not go in: " + told).toStdString().c_str());
            break;
        }
        worst = std::max(worst, longest);
        state.SetIterationTime(longest);
        idles.push_back(benchstop::idleLongest(std::min(wholes.back() / 1e3, 3.0)) * 1e3);
    }
    state.counters["read_ms"] = benchpaired::median(reads);
    state.counters["idle_ms"] = benchpaired::median(idles);
    state.counters["whole_ms"] = benchpaired::median(wholes);
    state.counters["worst_ms"] = worst * 1e3;
    owner.kill();
    owner.waitForFinished();
}
BENCHMARK(BM_Paste)->Arg(5120)->Arg(20480)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Selecting the long note again from another one: the editor takes the whole text.
void BM_SwitchToALongNote(benchmark::State& state) {
    Typing typing(static_cast<int>(state.range(0)), NotesStore::Threading::callerThread);
    const zand::Uuid longNote = typing.store->notes().first().id;
    const zand::Uuid shortNote = typing.store->notes().last().id;
    for (auto _ : state) {
        typing.widget->select(shortNote);
        QApplication::processEvents();
        const benchpaired::Spent spent = benchpaired::measure([&] {
            typing.widget->select(longNote);
            typing.widget->editor()->viewport()->repaint();
            QApplication::processEvents();
        });
        state.SetIterationTime(spent.wall);
    }
}
BENCHMARK(BM_SwitchToALongNote)->Arg(0)->Arg(5120)->Unit(benchmark::kMillisecond)->UseManualTime();

// Saves fall due at once, as they do every 2 s of typing: each iteration is the save's
// start on the main thread and the key after it (which finds the text shared with the
// copy being written and copies it once).
class DueScheduler final : public MainScheduler {
public:
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds, std::function<void()> work) override {
        due.push_back(std::move(work));
        return std::make_unique<ScheduledWork>();
    }
    void runDue() {
        auto now = std::move(due);
        due.clear();
        if (!now.empty())
            now.front()();
    }
    std::vector<std::function<void()>> due;
};

void BM_SaveFallsDue(benchmark::State& state) {
    DueScheduler saves;
    Typing typing(static_cast<int>(state.range(0)), NotesStore::Threading::background, &saves);
    std::vector<double> starts;
    std::vector<double> keys;
    for (auto _ : state) {
        typing.key();
        const benchpaired::Spent start = benchpaired::measure([&] { saves.runDue(); });
        const benchpaired::Spent next = benchpaired::measure([&] { typing.key(); });
        starts.push_back(start.wall);
        keys.push_back(next.wall);
        state.SetIterationTime(start.wall + next.wall);
        state.PauseTiming();
        // The write ends before the next round, so every round starts one.
        while (typing.store->writing())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        saves.due.clear();
        state.ResumeTiming();
    }
    state.counters["save_start_ms"] = benchpaired::median(starts) * 1000;
    state.counters["key_after_ms"] = benchpaired::median(keys) * 1000;
}
BENCHMARK(BM_SaveFallsDue)->Arg(0)->Arg(5120)->Unit(benchmark::kMillisecond)->UseManualTime();

// Paired: saveNow() and the plain write of the same bytes in turns in every
// iteration, `vs_reference` the median ratio (see Paired.h).
void BM_SaveNow(benchmark::State& state) {
    Fixture f(1000);
    f.store->saveNow();
    QFile file(f.store->filePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString target = QDir(f.dir.path()).filePath(QStringLiteral("copy.json"));
    benchpaired::run(
        state, [&] { f.store->saveNow(); },
        [&] { benchmark::DoNotOptimize(AtomicFile::write(target, bytes)); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_SaveNow)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AtomicWrite(benchmark::State& state) {
    Fixture f(1000);
    f.store->saveNow();
    QFile file(f.store->filePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString target = QDir(f.dir.path()).filePath(QStringLiteral("copy.json"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AtomicFile::write(target, bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The program's heap, as its main() sets it: one arena, and large blocks (a long
    // note's document grows by doubling them) mapped on their own, so growing one
    // moves its pages rather than copying and faulting them in again.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's raster engine hands large fills to its shared pool and waits for it: its
    // threads are started and kept, as the program's main() does, so no measure pays
    // for a pool thread's start.
    if (!PaintingPool::prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
