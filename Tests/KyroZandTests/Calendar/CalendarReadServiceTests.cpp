// The calendar's participant on a real router against the session's own calendar
// service ("ctest -R calendar.bus-reads", TZ Europe/Berlin).

#include "Calendar/CalendarTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarSDKService.h"
#include "Features/Calendar/CalendarText.h"
#include "Support/UserDefaults.h"
#include "zand/ActionRouter.h"
#include "zand/Text.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::testing;
using zand::PluginBusMessage;
using zand::PluginValue;
using zand::PluginValues;
using Operation = PluginBusMessage::Operation;
using Phase = zand::PluginRunPhase;

namespace {

// Sends list and read requests through a real zand::ActionRouter to the CalendarSDKService and
// checks the answers a reading plugin gets. A request enters the router as coming from the reader,
// and the router's deliver callback records each message in `sent` and hands it to the consumer
// the service registered. The answers come back through the same callback, where invoke finds them
// by their request identifier. The service has to be started before the reader is given its
// permissions, since these are taken from the actions the router then exports. The events are real
// ones, written into the session's calendar service.
const QTimeZone kBerlin("Europe/Berlin");
const std::string kReader = "com.example.reader";
const std::string& kService = CalendarSDKService::participantID;

// Gives Unix seconds as a double, the form in which the requests carry their times. The date and
// time are read as Berlin's whatever the machine's zone: "2026-06-10T00:00:00" is 22:00 UTC on the
// 9th.
double berlin(const char* local) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return CalendarDays::fromDateTime(QDateTime(dt.date(), dt.time(), kBerlin)).unixSeconds();
}

// The service is declared after the manager and the router it works with, so it is destroyed
// before both.
class CalendarBusReads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!edsSession())
            GTEST_SKIP() << "runs with the session's calendar service (ctest -R calendar.bus-reads)";
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        manager = std::make_unique<CalendarManager>(*defaults);
        manager->setZone(kBerlin);
        // The service reads its time from the same `now` that invoke passes to the router, so the
        // two agree on it. The value stands still during a test.
        service = std::make_unique<CalendarSDKService>(
            *manager, zand::RouterClock{[this] { return now.wall; }, [this] { return now.monotonic; }});
        // The message is recorded before it is handed on, so a request stands before its answer in
        // `sent` even if the consumer answers within the call. Such a nested call may make `sent`
        // grow and move its elements, which does no harm because the consumer is given the
        // router's message and not the recorded copy. The reader has no consumer, so what is sent
        // to it is just recorded.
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
        // The reader is allowed each action of the service one by one. The loop must stay after
        // start, because the list of exported actions is read at once and not updated later.
        for (const auto& entry : router.exported())
            if (entry.address.plugin == kService)
                router.setAllowed(kReader, entry, true);
    }

    std::unique_ptr<TestCalendar> makeCalendar(const char* uid, const QStringList& events) {
        // Remembers whether the variable was set before the manager starts, since starting it may
        // load the module that touches the environment.
        const bool providerFolderSet = qEnvironmentVariableIsSet("EDS_CAMEL_PROVIDER_DIR");
        auto calendar = std::make_unique<TestCalendar>(uid, "Work");
        for (const QString& event : events)
            calendar->add(event);
        defaults->setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                          QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(uid)));
        manager->start();
        // EXPECT_TRUE and not ASSERT_TRUE, which would need a function without a return value. The
        // wait is for access alone; the events themselves are read with each request.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return manager->authorizationStatus() == CalendarManager::fullAccess; },
                            kyrozand::testing::entryMsLeft()));
        // The module's hint to the service's mail library is not left for programs
        // started from here.
        EXPECT_EQ(qEnvironmentVariableIsSet("EDS_CAMEL_PROVIDER_DIR"), providerFolderSet);
        return calendar;
    }

    // Invokes as the reader and waits for the update that ends the run.
    zand::PluginRunUpdate invoke(const std::string& action, PluginValues values) {
        // A fresh identifier for each call lets the loop below pick its own answer out of all
        // messages recorded since the test began.
        const zand::Uuid id = zand::Uuid::random();
        router.receive(PluginBusMessage(Operation::invoke, id, zand::PluginActionAddress(kService, action),
                                        std::nullopt, std::nullopt, std::move(values)),
                       kReader, now);
        std::optional<zand::PluginRunUpdate> ended;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& [to, message] : sent)
                    if (to == kReader && message.requestID == id) {
                        // Updates of a run still in progress are passed over. A request that is
                        // refused outright comes back as a failure message without an update; it
                        // is turned into a failed one here, so the tests check phase and message
                        // in the same way for both.
                        if (message.update && zand::terminal(message.update->phase))
                            ended = *message.update;
                        else if (message.operation == Operation::failure)
                            ended = zand::PluginRunUpdate(Phase::failed, std::nullopt,
                                                          message.error.value_or(""), {});
                    }
                return ended.has_value();
            },
            kyrozand::testing::entryMsLeft());
        // A timeout marks the test as failed but does not end it; the caller gets a default
        // update.
        if (!ended)
            ADD_FAILURE() << "no answer to " << action;
        return ended.value_or(zand::PluginRunUpdate{});
    }

    // The offset is a double like the times, so a test can also ask for a page such as 1.5.
    zand::PluginRunUpdate list(double start, double end, double offset) {
        return invoke("list_calendar_events", {{"start", PluginValue::number(start)},
                                               {"end", PluginValue::number(end)},
                                               {"offset", PluginValue::number(offset)}});
    }

    // The answer carries its events as JSON text inside a string value. An update without them,
    // such as a failed one, gives an empty list.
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
    zand::RouterTime now{zand::Date::fromUnixSeconds(1781270547),
                         zand::MonotonicTime{} + std::chrono::hours(10)};
    zand::ActionRouter router;
    std::unique_ptr<CalendarSDKService> service;
    std::map<std::string, CalendarSDKService::Consumer> consumers;
    std::map<std::string, QString> names;
    std::vector<std::pair<std::string, PluginBusMessage>> sent;
};

// The first arg fills both places of %1, the second call then fills %2 and %3 together. timed(3,
// ...) gives the UID "ev3" and the title "E3".
QString timed(int index, const char* start, const char* end) {
    return QStringLiteral("UID:ev%1\r\nSUMMARY:E%1\r\nDTSTART;TZID=Europe/Berlin:%2\r\n"
                          "DTEND;TZID=Europe/Berlin:%3\r\n")
        .arg(index)
        .arg(QString::fromLatin1(start), QString::fromLatin1(end));
}

} // namespace

TEST_F(CalendarBusReads, ListsADayPageByPageThroughTheRouter) {
    QStringList events;
    // Eight half-hour events starting at 10:00, 11:00 and so on to 17:00; for i = 0 the text is
    // 20260610T100000. The temporary byte arrays live until the end of the whole expression, so
    // the pointers stay valid while timed copies from them.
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
    // A page holds six events. `next` is the offset to ask for afterwards, and `total` counts the
    // whole range, not the page.
    EXPECT_EQ(titles(first), (std::vector<std::string>{"E0", "E1", "E2", "E3", "E4", "E5"}));
    EXPECT_EQ(first.values.at("next").numberValue(), 6.0);
    EXPECT_EQ(first.values.at("total").numberValue(), 8.0);
    const auto second = list(start, end, 6);
    EXPECT_EQ(titles(second), (std::vector<std::string>{"E6", "E7"}));
    // Two events are left after the first six, and -1 says that no further page follows.
    EXPECT_EQ(second.values.at("next").numberValue(), -1.0);

    // An offset of 9 lies beyond the eight events. It is taken as a sign that the list shrank
    // between two pages, so it fails instead of giving an empty page.
    const auto past = list(start, end, 9);
    EXPECT_EQ(past.phase, Phase::failed);
    EXPECT_EQ(past.message, "Calendar list changed. Start again at the first page.");

    // Each run is in the router's history.
    std::size_t ours = 0;
    for (const auto& run : router.history())
        ours += run.address.plugin == kService ? 1 : 0;
    // The refused page counts as well: two runs that succeeded and one that failed.
    EXPECT_EQ(ours, 3u);
}

TEST_F(CalendarBusReads, TwoDaysAcrossTheClocksGoingForwardTouchFourDays) {
    // The second event, from 00:15 to 00:20 on the 31st, is the one that matters: it falls into
    // the last half hour of the range.
    auto calendar = makeCalendar("kz-bus-dst", {timed(1, "20260329T120000", "20260329T130000"),
                                                timed(2, "20260331T001500", "20260331T002000")});
    ASSERT_TRUE(calendar->ready());
    // The day of the change has 23 hours: 48 hours from 23:30 end at 00:30 on the 31st.
    const double start = berlin("2026-03-28T23:30:00");
    // 172800 seconds are 48 hours. From 22:30 UTC on the 28th they reach 22:30 UTC on the 30th,
    // which is 00:30 on the 31st in summer time, so the range touches the 28th, 29th, 30th and
    // 31st. A reader that stopped at the 30th would lose E2.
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
    // A reference has three parts: the calendar's identifier, the event as "external:" with its
    // iCalendar UID, and the occurrence, which is "single" for an event that does not repeat.
    const auto found = read(R"({"calendar":"kz-bus-read","event":"external:ev3","occurrence":"single"})");
    ASSERT_EQ(found.phase, Phase::succeeded) << found.message;
    EXPECT_EQ(*found.values.at("status").stringValue(), "found");
    // A well-formed reference that matches no event is an answer with the status "missing", not a
    // failed run.
    const auto other = read(R"({"calendar":"kz-bus-read","event":"other:ev3","occurrence":"single"})");
    EXPECT_EQ(*other.values.at("status").stringValue(), "missing");
    // Three ways to be refused: text that is no number, a number that is not finite, and a finite
    // one beyond the accepted range.
    for (const char* occurrence : {"abc", "inf", "4133980801.0"}) {
        const auto bad =
            read(std::string(R"({"calendar":"kz-bus-read","event":"external:ev3","occurrence":")") +
                 occurrence + "\"}");
        EXPECT_EQ(bad.message, "Invalid calendar occurrence date.") << occurrence;
    }
    const auto disabled = read(R"({"calendar":"elsewhere","event":"external:ev3","occurrence":"single"})");
    EXPECT_EQ(disabled.message, "That calendar is unavailable or disabled. The saved link is retained.");
}

namespace {

// The event records of a list answer.
zand::json::Value listed(const zand::PluginRunUpdate& update) {
    // Without events the result is an empty array, so a check of its size or titles fails in the
    // normal way instead of reading a value that is not there.
    const auto it = update.values.find("events");
    return it == update.values.end() ? zand::json::Value::array()
                                     : zand::json::parse(*it->second.stringValue());
}

std::string reference(const char* calendar, const std::string& event, const std::string& occurrence) {
    return R"({"calendar":")" + std::string(calendar) + R"(","event":")" + event + R"(","occurrence":")" +
           occurrence + "\"}";
}

} // namespace

TEST_F(CalendarBusReads, RangeEdgesListZeroLengthAndOvernightEventsOnceInAStableOrder) {
    auto calendar = makeCalendar(
        "kz-bus-edges",
        {// Zero length at the range's start (listed) and at its end (not).
         QStringLiteral("UID:z-start\r\nSUMMARY:At start\r\nDTSTART;TZID=Europe/Berlin:20260610T000000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260610T000000\r\n"),
         QStringLiteral("UID:z-end\r\nSUMMARY:At end\r\nDTSTART;TZID=Europe/Berlin:20260612T000000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260612T000000\r\n"),
         // Across midnight: read on both days, listed once.
         QStringLiteral("UID:night\r\nSUMMARY:Night\r\nDTSTART;TZID=Europe/Berlin:20260610T220000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260611T020000\r\n"),
         // Equal starts: by the text of their references, whatever the insertion order.
         QStringLiteral("UID:same-c\r\nSUMMARY:C\r\nDTSTART;TZID=Europe/Berlin:20260611T090000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260611T100000\r\n"),
         QStringLiteral("UID:same-a\r\nSUMMARY:A\r\nDTSTART;TZID=Europe/Berlin:20260611T090000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260611T093000\r\n"),
         QStringLiteral("UID:same-b\r\nSUMMARY:B\r\nDTSTART;TZID=Europe/Berlin:20260611T090000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260611T091500\r\n")});
    ASSERT_TRUE(calendar->ready());
    const double start = berlin("2026-06-10T00:00:00");
    // The same request twice, to see that the order does not change from one read to the next.
    for (int request = 0; request < 2; ++request) {
        const auto update = list(start, start + 172800, 0);
        ASSERT_EQ(update.phase, Phase::succeeded) << update.message;
        // The range runs from midnight on the 10th to midnight on the 12th and excludes its end,
        // so "At end" is left out. A, B and C all start at 09:00 and were added as C, A, B; the
        // references "external:same-a", "external:same-b" and "external:same-c" decide.
        EXPECT_EQ(titles(update), (std::vector<std::string>{"At start", "Night", "A", "B", "C"}));
        EXPECT_EQ(update.values.at("total").numberValue(), 5.0);
    }
}

TEST_F(CalendarBusReads, ListedTitlesAndLinksKeepToTheContractsLimits) {
    // 70 characters of three bytes make 210 bytes, more than the 180 a title may have, although
    // there are far fewer than 180 characters.
    const QString wide = QString(70, QChar(u'€')); // three bytes each
    auto calendar = makeCalendar(
        "kz-bus-limits",
        {QStringLiteral(
             "UID:l1\r\nSUMMARY:%1\r\nURL:http://example.com/a\r\n"
             "DTSTART;TZID=Europe/Berlin:20260610T080000\r\nDTEND;TZID=Europe/Berlin:20260610T090000\r\n")
             .arg(QString(200, QChar(u'a'))),
         QStringLiteral(
             "UID:l2\r\nSUMMARY:%1\r\nURL:https://user@example.com/a\r\n"
             "DTSTART;TZID=Europe/Berlin:20260610T090000\r\nDTEND;TZID=Europe/Berlin:20260610T100000\r\n")
             .arg(wide),
         QStringLiteral(
             "UID:l3\r\nSUMMARY:Long link\r\nURL:https://example.com/%1\r\n"
             "DTSTART;TZID=Europe/Berlin:20260610T100000\r\nDTEND;TZID=Europe/Berlin:20260610T110000\r\n")
             .arg(QString(500, QChar(u'x'))),
         QStringLiteral(
             "UID:l4\r\nSUMMARY:Kept link\r\nURL:https://example.com/room\r\n"
             "DTSTART;TZID=Europe/Berlin:20260610T110000\r\nDTEND;TZID=Europe/Berlin:20260610T120000\r\n")});
    ASSERT_TRUE(calendar->ready());
    const double start = berlin("2026-06-10T00:00:00");
    const auto update = list(start, start + 86400, 0);
    ASSERT_EQ(update.phase, Phase::succeeded) << update.message;
    const auto events = listed(update);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].at("title").get<std::string>(), std::string(180, 'a'));
    // The limit counts bytes and cuts between characters: 180 divided by 3 leaves 60 whole euro
    // signs.
    EXPECT_EQ(events[1].at("title").get<std::string>(), QString(60, QChar(u'€')).toStdString());
    // Three links are dropped while their events stay listed: one is not https, one carries a user
    // name, and one is too long with 20 + 500 = 520 characters.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(events[i].contains("url")) << i;
    EXPECT_EQ(events[3].at("url").get<std::string>(), "https://example.com/room");
}

TEST_F(CalendarBusReads, RefusesBadInputWithItsSentence) {
    auto calendar = makeCalendar("kz-bus-bad", {timed(5, "20260610T100000", "20260610T110000")});
    ASSERT_TRUE(calendar->ready());
    const double start = berlin("2026-06-10T00:00:00");
    const std::string range = "Choose a calendar range of at most two days and a whole-number page.";
    // Exactly two days are still accepted; the first bad case below is one second longer.
    EXPECT_EQ(list(start, start + 172800, 0).phase, Phase::succeeded);
    struct Case {
        double start, end, offset;
    };
    // In order: a range one second too long, a page that is not a whole number, a start too far in
    // the past, and a range without length. All four get the same sentence.
    for (const Case& bad : {Case{start, start + 172801, 0}, Case{start, start + 3600, 1.5},
                            Case{-2208988801.0, -2208988801.0 + 3600, 0}, Case{start, start, 0}}) {
        const auto update = list(bad.start, bad.end, bad.offset);
        EXPECT_EQ(update.phase, Phase::failed);
        EXPECT_EQ(update.message, range) << bad.start << " " << bad.end << " " << bad.offset;
    }

    auto read = [&](const std::string& text) {
        return invoke("read_calendar_event", {{"reference", PluginValue::string(text)}});
    };
    const std::string invalid = "Invalid calendar reference.";
    // "external:" and 504 letters make a part of 513 bytes; 503 letters still fit.
    EXPECT_EQ(read(reference("kz-bus-bad", "external:" + std::string(504, 'u'), "single")).message, invalid);
    // 9 + 503 = 512 bytes are accepted as a reference. No event has this UID, but the run still
    // succeeds, since not finding an event is not an error.
    EXPECT_EQ(read(reference("kz-bus-bad", "external:" + std::string(503, 'u'), "single")).phase,
              Phase::succeeded);
    // Parts within their 512 bytes whose escaped JSON is longer than 1,800 bytes.
    std::string control;
    // Each turn adds the six characters of a JSON escape that decodes to a single byte. The
    // decoded part has 9 + 300 = 309 bytes and is within its limit, while the escapes alone
    // already take 1,800 bytes and the rest of the reference comes on top.
    for (int i = 0; i < 300; ++i)
        control += "\\u0001";
    EXPECT_EQ(read(reference("kz-bus-bad", "external:" + control, "single")).message, invalid);
    const auto notJson = read("{calendar");
    EXPECT_EQ(notJson.phase, Phase::failed);
    // The wording for text that is not JSON is left open; the test asks for a message that is not
    // empty and has at most 240 characters.
    EXPECT_FALSE(notJson.message.empty());
    EXPECT_LE(zand::text::characterCount(notJson.message), 240u);
}

TEST_F(CalendarBusReads, ResolvesSeriesOccurrencesAndNoticesAnEventBecomingASeries) {
    auto calendar = makeCalendar("kz-bus-series", {timed(7, "20260610T100000", "20260610T110000")});
    ASSERT_TRUE(calendar->ready());
    // Ten daily occurrences from 1 to 10 June at 09:00, of which the one of the 4th is moved to
    // 15:00.
    calendar->addSeries(
        {QStringLiteral("UID:daily\r\nSUMMARY:Daily\r\nDTSTART;TZID=Europe/Berlin:20260601T090000\r\n"
                        "DTEND;TZID=Europe/Berlin:20260601T093000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"),
         QStringLiteral(
             "UID:daily\r\nSUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260604T090000\r\n"
             "DTSTART;TZID=Europe/Berlin:20260604T150000\r\nDTEND;TZID=Europe/Berlin:20260604T153000\r\n")});
    auto read = [&](const std::string& text) {
        return invoke("read_calendar_event", {{"reference", PluginValue::string(text)}});
    };
    // Falls back to the message when there is no status, so a failed comparison prints why the run
    // was refused.
    auto status = [](const zand::PluginRunUpdate& update) {
        const auto it = update.values.find("status");
        return it == update.values.end() ? update.message : *it->second.stringValue();
    };
    // An occurrence of a series is named by its start in Unix seconds, written as decimal text.
    const std::string third = CalendarText::decimal(berlin("2026-06-03T09:00:00")).toStdString();
    // For the moved occurrence this is the original start at 09:00, not the 15:00 at which it now
    // takes place. Its identity therefore survives being moved.
    const std::string fourth = CalendarText::decimal(berlin("2026-06-04T09:00:00")).toStdString();

    // The listed references are the ones a read finds again.
    const auto day = list(berlin("2026-06-04T00:00:00"), berlin("2026-06-05T00:00:00"), 0);
    ASSERT_EQ(titles(day), (std::vector<std::string>{"Moved"}));
    EXPECT_EQ(listed(day)[0].at("reference").at("occurrence").get<std::string>(), fourth);

    EXPECT_EQ(status(read(reference("kz-bus-series", "external:daily", third))), "found");
    const auto moved = read(reference("kz-bus-series", "external:daily", fourth));
    ASSERT_EQ(status(moved), "found");
    EXPECT_EQ(zand::json::parse(*moved.values.at("event").stringValue()).at("title").get<std::string>(),
              "Moved");
    // "single" stands for an event that does not repeat, so it does not match a series even though
    // the UID is right.
    EXPECT_EQ(status(read(reference("kz-bus-series", "external:daily", "single"))), "missing");
    // A reference saved elsewhere by the calendar's own identifier: the event is there, but
    // it is known here by its iCalendar UID, so the saved link no longer matches.
    const auto native = read(reference("kz-bus-series", "native:kz-bus-series:ev7", "single"));
    EXPECT_EQ(native.phase, Phase::succeeded) << native.message;
    EXPECT_EQ(status(native), "missing");

    const std::string plain = reference("kz-bus-series", "external:ev7", "single");
    EXPECT_EQ(status(read(plain)), "found");
    // The UID stays the same and just the RRULE is new, so the event turns into a series and the
    // link saved as "single" has to stop matching. The read straight after shows that it looks at
    // the current event and not at an earlier result.
    calendar->replace(
        QStringLiteral("UID:ev7\r\nSUMMARY:E7\r\nDTSTART;TZID=Europe/Berlin:20260610T100000\r\n"
                       "DTEND;TZID=Europe/Berlin:20260610T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"));
    EXPECT_EQ(status(read(plain)), "missing");

    // A calendar the user turned off keeps its events out of reach.
    manager->setEnabledCalendarIDs(QSet<QString>{});
    EXPECT_EQ(read(reference("kz-bus-series", "external:daily", third)).message,
              "That calendar is unavailable or disabled. The saved link is retained.");
}

TEST_F(CalendarBusReads, AnswersOnlyExecutionsForItselfAndNeedsTheService) {
    // Before the calendar service was asked, a list fails: there is no calendar to read.
    const double start = berlin("2026-06-10T00:00:00");
    // makeCalendar, which starts the manager, has not been called yet.
    const auto early = list(start, start + 3600, 0);
    EXPECT_EQ(early.phase, Phase::failed);
    EXPECT_EQ(early.message, "The calendar service cannot be reached. Try again once it is running.");

    auto calendar = makeCalendar("kz-bus-quiet", {timed(9, "20260610T100000", "20260610T110000")});
    ASSERT_TRUE(calendar->ready());
    const std::size_t before = sent.size();
    const zand::Uuid id = zand::Uuid::random();
    // Hands the message straight to the service's consumer, past the router, so that the service's
    // own choice of what to answer is tested.
    auto deliver = [&](Operation operation, const std::string& plugin) {
        consumers[kService](PluginBusMessage(operation, id,
                                             zand::PluginActionAddress(plugin, "list_calendar_events"),
                                             std::nullopt, std::nullopt,
                                             PluginValues{{"start", PluginValue::number(start)},
                                                          {"end", PluginValue::number(start + 3600)},
                                                          {"offset", PluginValue::number(0)}}));
    };
    // A cancellation, a failure and an execution meant for another participant: the service has to
    // stay silent for all three. The fixed wait gives a late answer time to appear in `sent`.
    deliver(Operation::cancel, kService);
    deliver(Operation::failure, kService);
    deliver(Operation::execute, "com.example.other");
    QTest::qWait(200);
    EXPECT_EQ(sent.size(), before);
    // An unknown action delivered as an execution is answered with its sentence; the
    // router refuses an answer to a run it never started, so only the attempt shows.
    const auto unknown = invoke("delete_calendar_event", {});
    EXPECT_EQ(unknown.phase, Phase::failed);
}
