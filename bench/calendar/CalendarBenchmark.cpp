// The calendar's day on the main thread, against the session's own calendar service
// (KYROZAND_SESSION_SERVICES=eds scripts/test-session ...): a day of 1,000 events and a
// daily series read into the displayed day, beside the bare occurrence query of the same
// day through the same library; one list page of the bus reads over two days of 2,000
// events beside the bare query of those days; and the merged agenda of a day of 500
// events and 100 plugin rows. Memory: what the displayed day of 1,001 occurrences costs
// while closed (BM_DisplayedEvents's `closed_rss_kb`) and what showing its card adds
// (BM_ShowDay). Run it in scripts/test-session (the card needs a display).

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

#include "../BenchRun.h"
#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Support/UserDefaults.h"
#include "zand/PluginCalendar.h"

using namespace kyrozand;

namespace {

const QTimeZone kBerlin("Europe/Berlin");
constexpr const char* kUidPrefix = "kz-bench";

// A calendar of this run's own: the service keeps a removed calendar's events, so a
// second run that made a calendar of the same name would find its events already there
// and could not add them.
const char* benchUid() {
    static const std::string uid =
        std::string(kUidPrefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    return uid.c_str();
}

// Calendars an earlier run could not remove (it was killed) go before a new one is made.
void removeLeftovers(ESourceRegistry* registry) {
    GList* sources = e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item != nullptr; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        if (g_str_has_prefix(e_source_get_uid(source), kUidPrefix))
            e_source_remove_sync(source, nullptr, nullptr);
    }
    g_list_free_full(sources, g_object_unref);
}

// Runs the main loop until `done`, for at most a minute; false if it did not come.
template <class Done> bool waitFor(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

zand::Date berlin(int day, int hour, int minute) {
    return CalendarDays::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(hour, minute), kBerlin));
}

QString stamp(zand::Date date) {
    return CalendarDays::toDateTime(date, QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

struct Calendar {
    // Why the calendar could not be made, for every benchmark's report.
    std::string problem;
    ESourceRegistry* registry = nullptr;
    ESource* source = nullptr;
    ECalClient* client = nullptr;

    bool make() {
        registry = e_source_registry_new_sync(nullptr, nullptr);
        if (!registry) {
            problem = "no calendar service: run under KYROZAND_SESSION_SERVICES=eds scripts/test-session";
            std::fprintf(stderr, "%s\n", problem.c_str());
            return false;
        }
        removeLeftovers(registry);
        source = e_source_new_with_uid(benchUid(), nullptr, nullptr);
        e_source_set_display_name(source, "Bench");
        e_source_set_parent(source, "local-stub");
        auto* backend =
            static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        e_source_backend_set_backend_name(backend, "local");
        GError* error = nullptr;
        const auto failed = [&error, this](const char* what) {
            problem = std::string(what) + ": " + (error != nullptr ? error->message : "no reason given");
            std::fprintf(stderr, "%s\n", problem.c_str());
            g_clear_error(&error);
            return false;
        };
        if (!e_source_registry_commit_source_sync(registry, source, nullptr, &error))
            return failed("cannot make the calendar");
        client = reinterpret_cast<ECalClient*>(
            e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 30, nullptr, &error));
        if (!client)
            return failed("cannot open the calendar");
        e_cal_client_set_default_timezone(client, i_cal_timezone_get_builtin_timezone("Europe/Berlin"));
        GSList* components = nullptr;
        const auto add = [&](const QString& lines) {
            const QByteArray text =
                (QStringLiteral("BEGIN:VEVENT\r\n") + lines + QStringLiteral("END:VEVENT\r\n")).toUtf8();
            components = g_slist_prepend(components, i_cal_component_new_from_string(text.constData()));
        };
        for (int i = 0; i < 1000; ++i) {
            const zand::Date start = berlin(10, 6 + (i % 14), (i * 7) % 60);
            add(QStringLiteral(
                    "UID:e%1\r\nSUMMARY:Event %1\r\nLOCATION:Room %2\r\nDTSTART:%3\r\nDTEND:%4\r\n")
                    .arg(i)
                    .arg(i % 40)
                    .arg(stamp(start), stamp(zand::Date{start.secondsSinceReference + 1800})));
        }
        for (int i = 0; i < 500; ++i) {
            const zand::Date start = berlin(11, 6 + (i % 14), (i * 7) % 60);
            add(QStringLiteral("UID:f%1\r\nSUMMARY:Other %1\r\nDTSTART:%2\r\nDTEND:%3\r\n")
                    .arg(i)
                    .arg(stamp(start), stamp(zand::Date{start.secondsSinceReference + 1800})));
        }
        // Two further days of 1,000 events each for a two-day list page.
        for (int day = 14; day <= 15; ++day) {
            for (int i = 0; i < 1000; ++i) {
                const zand::Date start = berlin(day, 6 + (i % 14), (i * 7) % 60);
                add(QStringLiteral("UID:g%1-%2\r\nSUMMARY:Listed %2\r\nURL:https://example.com/%2\r\n"
                                   "DTSTART:%3\r\nDTEND:%4\r\n")
                        .arg(day)
                        .arg(i)
                        .arg(stamp(start), stamp(zand::Date{start.secondsSinceReference + 1800})));
            }
        }
        add(QStringLiteral("UID:daily\r\nSUMMARY:Daily\r\nDTSTART:%1\r\nDTEND:%2\r\nRRULE:FREQ=DAILY\r\n")
                .arg(stamp(berlin(1, 9, 0)), stamp(berlin(1, 9, 15))));
        const bool made = e_cal_client_create_objects_sync(client, components, E_CAL_OPERATION_FLAG_NONE,
                                                           nullptr, nullptr, &error);
        g_slist_free_full(components, g_object_unref);
        return made || failed("cannot add the events");
    }

    ~Calendar() {
        if (client)
            g_object_unref(client);
        if (source) {
            e_source_remove_sync(source, nullptr, nullptr);
            g_object_unref(source);
        }
        if (registry)
            g_object_unref(registry);
    }
};

long residentKb() {
    long size = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Fixture {
    Fixture() {
        if (!calendar.make())
            return;
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        defaults->setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                          QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(benchUid())));
        manager = std::make_unique<CalendarManager>(*defaults);
        manager->setZone(kBerlin);
        manager->setClock([] { return berlin(10, 5, 0); });
        const long before = residentKb();
        manager->start();
        ready = waitFor([this] { return manager->displayedEvents().size() == 1001; });
        closedGrowthKb = residentKb() - before;
        if (!ready) {
            calendar.problem = "the displayed day did not hold the 1,001 occurrences within a minute";
            std::fprintf(stderr, "%s\n", calendar.problem.c_str());
        }
    }

    QTemporaryDir dir;
    Calendar calendar;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarManager> manager;
    bool ready = false;
    // What the process grew by from the manager's start to the displayed day of 1,001
    // occurrences: the calendar's cost while the panel is closed.
    long closedGrowthKb = 0;
};

Fixture* made = nullptr;

Fixture& fixture() {
    if (made == nullptr)
        made = new Fixture;
    return *made;
}

// A query the service never answers would call back into this iteration's variables
// later; the program ends here instead, as a failure, and removes its calendar.
[[noreturn]] void stuck(const char* what) {
    std::fprintf(stderr, "bench_calendar: %s within a minute\n", what);
    delete made;
    std::_Exit(1);
}

// The displayed day read again: the query, the hide filters, the order, the published
// list.
void BM_DisplayedEvents(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    for (auto _ : state) {
        bool landed = false;
        const auto connection = QObject::connect(f.manager.get(), &CalendarManager::changed, [&] {
            landed = f.manager->displayedEvents().size() == 1001;
        });
        f.manager->goToToday();
        if (!waitFor([&] { return landed; }))
            stuck("the day did not come back");
        QObject::disconnect(connection);
    }
    state.counters["closed_rss_kb"] = static_cast<double>(f.closedGrowthKb);
}
BENCHMARK(BM_DisplayedEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

gboolean countInstance(ICalComponent*, ICalTime*, ICalTime*, gpointer data, GCancellable*, GError**) {
    ++*static_cast<int*>(data);
    return TRUE;
}

// The same day through the library alone, answered on the same main loop.
void BM_BareGenerateInstances(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    const auto window = CalendarDays::window(berlin(10, 12, 0), kBerlin);
    for (auto _ : state) {
        struct Run {
            int count = 0;
            bool done = false;
        } run;
        e_cal_client_generate_instances(f.calendar.client, time_t(window->start.unixSeconds()),
                                        time_t(window->end.unixSeconds()), nullptr, countInstance, &run.count,
                                        [](gpointer data) {
                                            auto* count = static_cast<int*>(data);
                                            reinterpret_cast<Run*>(count)->done = true;
                                        });
        if (!waitFor([&] { return run.done; }))
            stuck("no answer from the service");
        if (run.count != 1001) {
            state.SkipWithError("unexpected occurrence count");
            break;
        }
    }
}
BENCHMARK(BM_BareGenerateInstances)->Unit(benchmark::kMillisecond)->UseRealTime();

// One list page over two days of 2,000 events and two of the daily series: the day
// queries, the conversion to contract events, the canonical order and the first page.
void BM_ListPage(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    const zand::Date start = berlin(14, 0, 0);
    const zand::Date end = berlin(16, 0, 0);
    std::size_t total = 0;
    for (auto _ : state) {
        bool done = false;
        f.manager->sdkEvents(
            start, end, [&](std::vector<zand::PluginCalendarEvent> events, std::string failure) {
                if (failure.empty()) {
                    const auto page = zand::PluginCalendarContract::page(events, 0, zand::Date::now());
                    benchmark::DoNotOptimize(page);
                }
                total = events.size();
                done = true;
            });
        if (!waitFor([&] { return done; }))
            stuck("no answer from the service");
        if (total != 2002) {
            state.SkipWithError("unexpected event count");
            break;
        }
    }
    state.counters["events"] = double(total);
}
BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two days through the library alone.
void BM_BareGenerateTwoDays(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    const zand::Date start = berlin(14, 0, 0);
    const zand::Date end = berlin(16, 0, 0);
    for (auto _ : state) {
        struct Run {
            int count = 0;
            bool done = false;
        } run;
        e_cal_client_generate_instances(
            f.calendar.client, time_t(start.unixSeconds()), time_t(end.unixSeconds()), nullptr, countInstance,
            &run.count, [](gpointer data) { reinterpret_cast<Run*>(static_cast<int*>(data))->done = true; });
        if (!waitFor([&] { return run.done; }))
            stuck("no answer from the service");
        if (run.count != 2002) {
            state.SkipWithError("unexpected occurrence count");
            break;
        }
    }
}
BENCHMARK(BM_BareGenerateTwoDays)->Unit(benchmark::kMillisecond)->UseRealTime();

// The calendar card shown on the day of 1,001 occurrences, as an open panel shows it,
// until the event loop is idle; `rss_kb` is what the process grew by in its very first
// showing (later ones, repetitions included, reuse what the first freed), `rows` the row
// views that exist.
void BM_ShowDay(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    static long grown = -1;
    double rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentKb();
        state.ResumeTiming();
        auto* card = new CalendarWidgetView(*f.manager);
        card->resize(440, 330);
        card->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (grown < 0)
            grown = residentKb() - before;
        rows = static_cast<double>(card->rowButtons().size());
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_kb"] = static_cast<double>(grown);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ShowDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The merged agenda of a displayed day of 500 events and 100 plugin rows.
void BM_Agenda(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError(f.calendar.problem.c_str());
        return;
    }
    std::vector<AgendaEntry> plugin;
    for (int i = 0; i < 100; ++i) {
        AgendaEntry row;
        row.id = QStringLiteral("plugin.bench:%1").arg(i);
        row.title = QStringLiteral("Plugin row %1").arg(i);
        row.start = berlin(11, 7 + i % 12, i % 60);
        row.end = zand::Date{row.start.secondsSinceReference + 900};
        row.colorHex = QStringLiteral("#00C080");
        row.externalID = QStringLiteral("ext-%1").arg(i);
        plugin.push_back(row);
    }
    CalendarManager::PluginAgendas agendas;
    agendas.agendaOn = [&plugin](zand::Date) { return plugin; };
    f.manager->setPluginAgendas(agendas);
    f.manager->shiftDay(1);
    if (!waitFor([&] { return f.manager->displayedEvents().size() == 501; })) {
        state.SkipWithError("the next day did not come");
        return;
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto agenda = f.manager->agenda(f.manager->displayedDate());
        rows = agenda.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    f.manager->setPluginAgendas({});
    f.manager->goToToday();
}
BENCHMARK(BM_Agenda)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    delete made;
    return status;
}
