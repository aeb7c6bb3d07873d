// Writes the full profile of the day-on-a-laptop figures into a folder laid out as a
// home: config/KyroZand (settings) and data/KyroZand (notes, to-dos, Tray, modules,
// plugins). The program is then started with XDG_CONFIG_HOME and XDG_DATA_HOME there.
//
//   bench_full_profile FOLDER MODULES_FILE
//
// 100 notes of about 2 KB, 1,000 to-dos, 200 Tray items (texts and links), the given
// modules file (`module_store_bench --write-modules 20 PATH`), and 3 plugins (the test
// plugin, sealed, each sending a heartbeat every 10 s and nothing else).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Features/Notes/NotesStore.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Todos/TodoItem.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/TestPluginBundle.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/MainScheduler.h"
#include "zand/Json.h"

using namespace kyrozand;
namespace fs = std::filesystem;

namespace {

template <class Done> bool waitFor(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void fail(const char* what) {
    std::fprintf(stderr, "bench_full_profile: %s\n", what);
    std::exit(1);
}

void writeNotes() {
    NotesStore store(NotesStore::defaultFilePath(), MainScheduler::system());
    const QString line = QStringLiteral("Meeting notes, a list of things to bring and a few links. ");
    for (int i = 0; i < 100; ++i) {
        QString text = QStringLiteral("Note %1\n").arg(i);
        while (text.size() < 2048)
            text += line;
        store.createNote(text);
    }
    store.saveNow();
}

void writeTodos() {
    const zand::Date now = zand::Date::now();
    zand::json::Value active = zand::json::array();
    for (int i = 0; i < 1000; ++i) {
        TodoItem item;
        item.id = zand::Uuid::random();
        item.title = QStringLiteral("To-do number %1 with a title of ordinary length").arg(i);
        item.favorite = i % 17 == 0;
        item.createdAt = zand::Date{now.secondsSinceReference - i * 60.0};
        active.push_back(item.toJson());
    }
    zand::json::Value document = zand::json::object();
    document["active"] = std::move(active);
    document["archived"] = zand::json::array();
    if (AtomicFile::write(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("todos.json")),
                          QByteArray::fromStdString(zand::json::writePretty(document))))
        fail("cannot write the to-dos");
}

void writeShelf() {
    ShelfStore store(ShelfStore::defaultFilePath());
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0)
            store.addText(QStringLiteral("Clipping %1: a paragraph copied from somewhere else.").arg(i));
        else
            store.addLink(QUrl(QStringLiteral("https://example.org/page/%1").arg(i)));
    }
}

void writePlugins() {
    NativePluginStore store(NativePluginStore::defaultDirectory());
    const fs::path bundles = fs::path(AppPaths::applicationSupport().toStdString()) / "bench-bundles";
    for (int i = 0; i < 3; ++i) {
        test::TestPluginSetup setup;
        setup.id = "com.example.idle" + std::to_string(i);
        setup.scenario = R"({"heartbeatMs":10000})";
        fs::create_directories(bundles / setup.id);
        const fs::path bundle = test::makeTestPluginBundle(bundles / setup.id, setup);
        std::optional<NativePluginStore::Inspected> inspected;
        store.inspect(bundle, [&](NativePluginStore::Inspected outcome) { inspected = std::move(outcome); });
        if (!waitFor([&] { return inspected.has_value(); }) || std::holds_alternative<QString>(*inspected))
            fail("cannot inspect a plugin bundle");
        bool finished = false;
        std::optional<QString> failure;
        store.install(bundle, std::get<PluginBundleInspection>(*inspected).fingerprint,
                      [&](std::optional<QString> outcome) {
                          failure = std::move(outcome);
                          finished = true;
                      });
        if (!waitFor([&] { return finished; }) || failure)
            fail("cannot install a plugin");
    }
    fs::remove_all(bundles);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        fail("usage: bench_full_profile FOLDER MODULES_FILE");
    const fs::path home = fs::absolute(argv[1]);
    fs::create_directories(home / "config/KyroZand");
    fs::create_directories(home / "data/KyroZand");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    fs::copy_file(argv[2], home / "data/KyroZand/modules-v1.json", fs::copy_options::overwrite_existing);
    writeNotes();
    writeTodos();
    writeShelf();
    writePlugins();
    return 0;
}
