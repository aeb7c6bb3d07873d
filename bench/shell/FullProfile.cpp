// Writes the full profile of the day-on-a-laptop figures into a folder laid out as a
// home: config/KyroZand (settings) and data/KyroZand (notes, to-dos, Tray, modules,
// plugins). The program is then started with XDG_CONFIG_HOME and XDG_DATA_HOME there.
//
//   bench_full_profile FOLDER MODULES_FILE [--calendar-events N]
//   bench_full_profile --remove-calendar
//   bench_full_profile --tray FOLDER N
//
// 100 notes of about 2 KB, 1,000 to-dos, 200 Tray items (texts and links), the given
// modules file (`module_store_bench --write-modules 20 PATH`), and 3 plugins (the test
// plugin, sealed, each sending a heartbeat every 10 s and nothing else). With
// --calendar-events, a calendar of the session's own calendar service (run under
// KYROZAND_SESSION_SERVICES=eds) with N events over the next ten days, the one calendar
// the program shows; it replaces the calendar an earlier profile made in the same
// session, and --remove-calendar removes it.
//
// --tray writes a home whose only content is a Tray of N files (empty files of the
// home's "files" folder, "Document 1.pdf" and so on, as the store writes them), with the
// Tray as the tab the panel opens on: what bench/shelf/tray-memory.sh measures.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <filesystem>
#include <unistd.h>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "Features/Calendar/CalendarManager.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Todos/TodoItem.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/TestPluginBundle.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/MainScheduler.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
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

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_full_profile: %s\n", what.c_str());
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

void writeTrayOfFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    zand::json::Value entries = zand::json::array();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Document %1.pdf").arg(i);
        const QString file = QString::fromStdString((folder / name.toStdString()).string());
        QFile(file).open(QIODevice::WriteOnly);
        ShelfItem item;
        item.id = zand::Uuid::random();
        item.setKind(ShelfItem::Kind::file(ShelfBookmark::make(file).value_or(QByteArray())));
        item.setDisplayName(name);
        item.addedAt = zand::Date::now();
        item.setFilePath(file);
        entries.push_back(item.toJson());
    }
    if (AtomicFile::write(ShelfStore::defaultFilePath(), QByteArray::fromStdString(zand::json::writePretty(entries))))
        fail("cannot write the Tray");
    UserDefaults defaults(AppPaths::userDefaultsFile());
    defaults.setText(SettingsStore::kDefaultTabRaw, QStringLiteral("Tray"));
    defaults.flush();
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

constexpr const char* prefix = "kz-full-profile";

// Removes the calendars of earlier profiles.
void removeCalendars(ESourceRegistry* registry) {
    GError* error = nullptr;
    GList* earlier = e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = earlier; item != nullptr; item = item->next) {
        auto* old = static_cast<ESource*>(item->data);
        if (g_str_has_prefix(e_source_get_uid(old), prefix) && !e_source_remove_sync(old, nullptr, &error)) {
            std::fprintf(stderr, "bench_full_profile: cannot remove an earlier calendar: %s\n", error->message);
            g_clear_error(&error);
        }
    }
    g_list_free_full(earlier, g_object_unref);
}

// Ten days of events from today on, spread between 6:00 and 22:00, in a calendar of
// their own that replaces the one an earlier run left.
void writeCalendar(int events) {
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (registry == nullptr)
        fail("no calendar service: run under KYROZAND_SESSION_SERVICES=eds scripts/test-session");
    // The service keeps a removed calendar's events: a calendar made again under an
    // earlier run's name would find its events there already and refuse to add them. So
    // each profile's calendar has a name of its own, and the earlier ones are removed.
    removeCalendars(registry);
    const std::string name =
        std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    const char* uid = name.c_str();
    ESource* source = e_source_new_with_uid(uid, nullptr, nullptr);
    e_source_set_display_name(source, "Full profile");
    e_source_set_parent(source, "local-stub");
    auto* backend = static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    e_source_backend_set_backend_name(backend, "local");
    if (!e_source_registry_commit_source_sync(registry, source, nullptr, &error))
        fail(std::string("cannot make the calendar: ") + error->message);
    EClient* client = nullptr;
    for (int attempt = 0; attempt < 3 && client == nullptr; ++attempt) {
        if (attempt > 0)
            g_usleep(200 * 1000);
        g_clear_error(&error);
        client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
    }
    if (client == nullptr)
        fail("cannot open the calendar");
    GSList* components = nullptr;
    const QDate today = QDate::currentDate();
    const auto stamp = [](const QDateTime& at) {
        return at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    for (int i = 0; i < events; ++i) {
        const QDateTime start(today.addDays(i % 10), QTime(6 + (i / 10) % 16, (i * 7) % 60));
        const QByteArray text =
            QStringLiteral("BEGIN:VEVENT\r\nUID:full-profile-%1\r\nSUMMARY:Meeting %1\r\nLOCATION:Room %2\r\n"
                           "DTSTART:%3\r\nDTEND:%4\r\nEND:VEVENT\r\n")
                .arg(i)
                .arg(i % 40)
                .arg(stamp(start), stamp(start.addSecs(1800)))
                .toUtf8();
        components = g_slist_prepend(components, i_cal_component_new_from_string(text.constData()));
    }
    if (!e_cal_client_create_objects_sync(reinterpret_cast<ECalClient*>(client), components,
                                          E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
        fail(std::string("cannot add the events: ") + error->message);
    g_slist_free_full(components, g_object_unref);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
    UserDefaults defaults(AppPaths::userDefaultsFile());
    defaults.setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                     QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(uid)));
    defaults.flush();
}

} // namespace

int main(int argc, char** argv) {
    // `--remove-calendar`: removes the calendar a profile made in the session's service.
    if (argc == 2 && std::string_view(argv[1]) == "--remove-calendar") {
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
        if (registry == nullptr)
            fail("no calendar service");
        removeCalendars(registry);
        g_object_unref(registry);
        return 0;
    }
    const bool trayOnly = argc == 4 && std::string_view(argv[1]) == "--tray";
    int calendarEvents = 0;
    if (trayOnly)
        ;
    else if (argc == 5 && std::string_view(argv[3]) == "--calendar-events")
        calendarEvents = std::atoi(argv[4]);
    else if (argc != 3)
        fail("usage: bench_full_profile FOLDER MODULES_FILE [--calendar-events N] | --remove-calendar"
             " | --tray FOLDER N");
    const fs::path home = fs::absolute(argv[trayOnly ? 2 : 1]);
    fs::create_directories(home / "config/KyroZand");
    fs::create_directories(home / "data/KyroZand");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (trayOnly) {
        writeTrayOfFiles(home / "files", std::atoi(argv[3]));
        return 0;
    }
    fs::copy_file(argv[2], home / "data/KyroZand/modules-v1.json", fs::copy_options::overwrite_existing);
    writeNotes();
    writeTodos();
    writeShelf();
    writePlugins();
    if (calendarEvents > 0)
        writeCalendar(calendarEvents);
    return 0;
}
