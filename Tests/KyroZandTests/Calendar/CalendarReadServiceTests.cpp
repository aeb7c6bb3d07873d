// The calendar's participant on a real router against the session's own calendar
// service ("ctest -R calendar.bus-reads", TZ Europe/Berlin).

#include "Calendar/CalendarTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarSDKService.h"
#include "Support/UserDefaults.h"
#include "zand/ActionRouter.h"

using namespace kyrozand;
using namespace kyrozand::testing;
using zand::PluginBusMessage;
using zand::PluginValue;
using zand::PluginValues;
using Operation = PluginBusMessage::Operation;
using Phase = zand::PluginRunPhase;

namespace {

const QTimeZone kBerlin("Europe/Berlin");
const std::string kReader = "com.example.reader";
const std::string& kService = CalendarSDKService::participantID;

double berlin(const char* local) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return CalendarDays::fromDateTime(QDateTime(dt.date(), dt.time(), kBerlin)).unixSeconds();
}

class CalendarBusReads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!edsSession())
            GTEST_SKIP() << "runs with the session's calendar service (ctest -R calendar.bus-reads)";
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        manager = std::make_unique<CalendarManager>(*defaults);
        manager->setZone(kBerlin);
        service = std::make_unique<CalendarSDKService>(
            *manager, zand::RouterClock{[this] { return now.wall; }, [this] { return now.monotonic; }});
        router.setDeliver([this](const std::string& to, const PluginBusMessage& message) {
            sent.push_back({to, message});
            if (const auto it = consumers.find(to); it != consumers.end())
                it->second(message);
        });
        service->start(router, [this](const std::string& id, const QString& name,
                                      CalendarSDKService::Consumer consumer) {
            names[id] = name;
            consumers[id] = std::move(consumer);
        });
        router.connect(kReader, "fp-reader", zand::Uuid::random());
        for (const auto& entry : router.exported())
            if (entry.address.plugin == kService)
                router.setAllowed(kReader, entry, true);
    }

    std::unique_ptr<TestCalendar> makeCalendar(const char* uid, const QStringList& events) {
        auto calendar = std::make_unique<TestCalendar>(uid, "Work");
        for (const QString& event : events)
            calendar->add(event);
        defaults->setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                          QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(uid)));
        manager->start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return manager->authorizationStatus() == CalendarManager::fullAccess; }, 15000));
        return calendar;
    }

    // Invokes as the reader and waits for the update that ends the run.
    zand::PluginRunUpdate invoke(const std::string& action, PluginValues values) {
        const zand::Uuid id = zand::Uuid::random();
        router.receive(PluginBusMessage(Operation::invoke, id, zand::PluginActionAddress(kService, action),
                                        std::nullopt, std::nullopt, std::move(values)),
                       kReader, now);
        std::optional<zand::PluginRunUpdate> ended;
        QTest::qWaitFor(
            [&] {
                for (const auto& [to, message] : sent)
                    if (to == kReader && message.requestID == id) {
                        if (message.update && zand::terminal(message.update->phase))
                            ended = *message.update;
                        else if (message.operation == Operation::failure)
                            ended = zand::PluginRunUpdate(Phase::failed, std::nullopt,
                                                          message.error.value_or(""), {});
                    }
                return ended.has_value();
            },
            10000);
        if (!ended)
            ADD_FAILURE() << "no answer to " << action;
        return ended.value_or(zand::PluginRunUpdate{});
    }

    zand::PluginRunUpdate list(double start, double end, double offset) {
        return invoke("list_calendar_events", {{"start", PluginValue::number(start)},
                                               {"end", PluginValue::number(end)},
                                               {"offset", PluginValue::number(offset)}});
    }

    static std::vector<std::string> titles(const zand::PluginRunUpdate& update) {
        std::vector<std::string> out;
        const auto it = update.values.find("events");
        if (it == update.values.end())
            return out;
        for (const auto& event : zand::json::parse(*it->second.stringValue()))
            out.push_back(event.at("title").get<std::string>());
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarManager> manager;
    zand::RouterTime now{zand::Date::fromUnixSeconds(1781270547), zand::MonotonicTime{} + std::chrono::hours(10)};
    zand::ActionRouter router;
    std::unique_ptr<CalendarSDKService> service;
    std::map<std::string, CalendarSDKService::Consumer> consumers;
    std::map<std::string, QString> names;
    std::vector<std::pair<std::string, PluginBusMessage>> sent;
};

QString timed(int index, const char* start, const char* end) {
    return QStringLiteral("UID:ev%1\r\nSUMMARY:E%1\r\nDTSTART;TZID=Europe/Berlin:%2\r\n"
                          "DTEND;TZID=Europe/Berlin:%3\r\n")
        .arg(index)
        .arg(QString::fromLatin1(start), QString::fromLatin1(end));
}

} // namespace

TEST_F(CalendarBusReads, ListsADayPageByPageThroughTheRouter) {
    QStringList events;
    for (int i = 0; i < 8; ++i)
        events << timed(i, QStringLiteral("20260610T%1").arg(10 + i).append("0000").toLatin1().constData(),
                        QStringLiteral("20260610T%1").arg(10 + i).append("3000").toLatin1().constData());
    auto calendar = makeCalendar("kz-bus-page", events);
    ASSERT_TRUE(calendar->ready());
    EXPECT_EQ(names[kService], QStringLiteral("Desktop Calendar"));
    const double start = berlin("2026-06-10T00:00:00");
    const double end = berlin("2026-06-11T00:00:00");

    const auto first = list(start, end, 0);
    ASSERT_EQ(first.phase, Phase::succeeded) << first.message;
    EXPECT_EQ(first.message, "Calendar metadata read locally");
    EXPECT_EQ(titles(first), (std::vector<std::string>{"E0", "E1", "E2", "E3", "E4", "E5"}));
    EXPECT_EQ(first.values.at("next").numberValue(), 6.0);
    EXPECT_EQ(first.values.at("total").numberValue(), 8.0);
    const auto second = list(start, end, 6);
    EXPECT_EQ(titles(second), (std::vector<std::string>{"E6", "E7"}));
    EXPECT_EQ(second.values.at("next").numberValue(), -1.0);

    const auto past = list(start, end, 9);
    EXPECT_EQ(past.phase, Phase::failed);
    EXPECT_EQ(past.message, "Calendar list changed. Start again at the first page.");

    // Each run is in the router's history.
    std::size_t ours = 0;
    for (const auto& run : router.history())
        ours += run.address.plugin == kService ? 1 : 0;
    EXPECT_EQ(ours, 3u);
}

TEST_F(CalendarBusReads, TwoDaysAcrossTheClocksGoingForwardTouchFourDays) {
    auto calendar = makeCalendar("kz-bus-dst", {timed(1, "20260329T120000", "20260329T130000"),
                                                timed(2, "20260331T001500", "20260331T002000")});
    ASSERT_TRUE(calendar->ready());
    // The day of the change has 23 hours: 48 hours from 23:30 end at 00:30 on the 31st.
    const double start = berlin("2026-03-28T23:30:00");
    const auto update = list(start, start + 172800, 0);
    ASSERT_EQ(update.phase, Phase::succeeded) << update.message;
    EXPECT_EQ(titles(update), (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(update.values.at("total").numberValue(), 2.0);
}

TEST_F(CalendarBusReads, VerifiesALinkedEventAndRefusesBadOccurrences) {
    auto calendar = makeCalendar("kz-bus-read", {timed(3, "20260610T100000", "20260610T110000")});
    ASSERT_TRUE(calendar->ready());
    auto read = [&](const std::string& reference) {
        return invoke("read_calendar_event", {{"reference", PluginValue::string(reference)}});
    };
    const auto found = read(R"({"calendar":"kz-bus-read","event":"external:ev3","occurrence":"single"})");
    ASSERT_EQ(found.phase, Phase::succeeded) << found.message;
    EXPECT_EQ(*found.values.at("status").stringValue(), "found");
    const auto other = read(R"({"calendar":"kz-bus-read","event":"other:ev3","occurrence":"single"})");
    EXPECT_EQ(*other.values.at("status").stringValue(), "missing");
    for (const char* occurrence : {"abc", "inf", "4133980801.0"}) {
        const auto bad = read(std::string(R"({"calendar":"kz-bus-read","event":"external:ev3","occurrence":")") +
                              occurrence + "\"}");
        EXPECT_EQ(bad.message, "Invalid calendar occurrence date.") << occurrence;
    }
    const auto disabled = read(R"({"calendar":"elsewhere","event":"external:ev3","occurrence":"single"})");
    EXPECT_EQ(disabled.message, "That calendar is unavailable or disabled. The saved link is retained.");
}
