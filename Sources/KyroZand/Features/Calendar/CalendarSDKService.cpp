/*
 * Answers two kinds of calendar request from the action bus, a list of events and a check of one
 * linked event, using the calendar manager's data. `start` joins the bus once; `receive` filters
 * each message and passes it to `list` or `read`, which hand the manager a callback. That callback
 * ends in `succeed` or `fail`, and both go through `answer` to the router. No table of pending
 * requests is kept, as each request ID travels in its callback. `receive` lets nothing through
 * while `router_` is null, so `answer` can use it directly.
 */
#include "Features/Calendar/CalendarSDKService.h"

#include <QPointer>

#include "Features/Calendar/CalendarManager.h"
#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginCalendar.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

zand::PluginRegisteredAction retitled(zand::PluginRegisteredAction action, const char* title) {
    action.title = title;
    return action;
}

} // namespace

CalendarSDKService& CalendarSDKService::shared() {
    // Created on first use and never deleted, so no callback can meet a destroyed shared service
    // while the program exits.
    static auto* service = new CalendarSDKService(CalendarManager::shared());
    return *service;
}

CalendarSDKService::CalendarSDKService(CalendarManager& calendar, zand::RouterClock clock, QObject* parent)
    : QObject(parent), calendar_(calendar), clock_(std::move(clock)) {}

const zand::PluginRegistration& CalendarSDKService::registration() {
    // Built once. Only the titles differ from the contract's actions; their IDs stay, and
    // `receive` compares incoming names with those same IDs.
    static const zand::PluginRegistration value(
        {
            retitled(zand::PluginCalendarContract::list(), "Read desktop calendar events for a selected day"),
            retitled(zand::PluginCalendarContract::read(), "Verify a linked desktop calendar event"),
        },
        {});
    return value;
}

void CalendarSDKService::start(zand::ActionRouter& router, const Join& join) {
    if (router_ != nullptr)
        return;
    // Set before joining, because `receive` drops every message while this is null; a delivery
    // made during `enter` would otherwise be lost.
    router_ = &router;
    // The host keeps the handler for the rest of the run; it must not outlive us.
    QPointer<CalendarSDKService> self(this);
    builtInParticipant::enter(
        router, join, participantID, participantName, fingerprint,
        [self](const zand::PluginBusMessage& message) {
            if (self)
                self->receive(message);
        },
        registration(), clock_.now());
}

void CalendarSDKService::receive(const zand::PluginBusMessage& message) {
    // Messages of another kind, or addressed to another participant, are dropped without an
    // answer. Once past these checks, even an unknown action name gets a failure.
    if (message.operation != zand::PluginBusMessage::Operation::execute || router_ == nullptr)
        return;
    if (!message.address || message.address->plugin != participantID)
        return;
    const zand::PluginValues values = message.values.value_or(zand::PluginValues{});
    // Covers what is thrown before the request is handed to the manager, such as values the
    // contract rejects. The callbacks run after this block has been left, so they carry their own.
    try {
        if (message.address->name == zand::PluginCalendarContract::list().id)
            list(message.requestID, values);
        else if (message.address->name == zand::PluginCalendarContract::read().id)
            read(message.requestID, values);
        else
            throw zand::ModuleProblem("Unknown calendar read.");
    } catch (const std::exception& e) {
        fail(message.requestID, e.what());
    }
}

// The calendar service answers later: the one update goes to the router then. A run
// cancelled or expired meanwhile is the router's to refuse.
void CalendarSDKService::list(const zand::Uuid& requestID, const zand::PluginValues& values) {
    const zand::PluginCalendarRange range = zand::PluginCalendarContract::range(values);
    QPointer<CalendarSDKService> self(this);
    // Only the offset is copied into the callback, since the manager already has the start and
    // end. The page is cut from the events later, when they arrive.
    calendar_.sdkEvents(range.start, range.end,
                        [self, requestID, offset = range.offset](std::vector<zand::PluginCalendarEvent> events,
                                                                 std::string failure) {
                            if (!self)
                                return;
                            if (!failure.empty())
                                return self->fail(requestID, failure);
                            try {
                                self->succeed(requestID, zand::PluginCalendarContract::page(
                                                             events, offset, self->clock_.now().wall));
                            } catch (const std::exception& e) {
                                self->fail(requestID, e.what());
                            }
                        });
}

void CalendarSDKService::read(const zand::Uuid& requestID, const zand::PluginValues& values) {
    const zand::PluginCalendarReference reference = zand::PluginCalendarContract::reference(values);
    QPointer<CalendarSDKService> self(this);
    calendar_.sdkResolve(reference, [self, requestID](std::optional<zand::PluginCalendarEvent> event,
                                                      std::string failure) {
        if (!self)
            return;
        if (!failure.empty())
            return self->fail(requestID, failure);
        try {
            // A missing event without a failure text is not a failure here: the empty optional
            // goes to the contract, which makes the result from it.
            self->succeed(requestID, zand::PluginCalendarContract::result(event, self->clock_.now().wall));
        } catch (const std::exception& e) {
            self->fail(requestID, e.what());
        }
    });
}

void CalendarSDKService::succeed(const zand::Uuid& requestID, zand::PluginValues values) {
    // The bare `succeeded` is the class's message text, not the phase of the same name before it.
    answer(requestID, zand::PluginRunUpdate(zand::PluginRunPhase::succeeded, std::nullopt, succeeded,
                                            std::move(values)));
}

void CalendarSDKService::fail(const zand::Uuid& requestID, const std::string& description) {
    // The text may come from an exception or from the calendar service and have any length, so it
    // is cut to 240 characters before it goes out.
    answer(requestID, zand::PluginRunUpdate(zand::PluginRunPhase::failed, std::nullopt,
                                            zand::text::prefixCharacters(description, maximumFailureCharacters),
                                            {}));
}

void CalendarSDKService::answer(const zand::Uuid& requestID, zand::PluginRunUpdate update) {
    zand::PluginBusMessage message(zand::PluginBusMessage::Operation::update, requestID);
    message.update = std::move(update);
    // The time comes from the same clock that `start` registers with, so a clock passed to the
    // constructor governs registration, results and answers alike.
    router_->receive(message, participantID, clock_.now());
}

} // namespace kyrozand
