#pragma once

// The calendar's participant on the action bus: plugins and workflows that the user
// allowed list a short range of the desktop's events and verify an event they linked
// earlier, through the router with its grants, rate limits and history. It answers each
// execution once, when the calendar service has answered; it never changes an event.

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "Plugins/BuiltInParticipant.h"
#include "zand/PluginAction.h"
#include "zand/PluginBusMessage.h"
#include "zand/RouterClock.h"

namespace zand {
class ActionRouter;
}

namespace kyrozand {

class CalendarManager;

class CalendarSDKService final : public QObject {
    Q_OBJECT
public:
    static inline const std::string participantID = "local.kyrozand.calendar";
    static inline const QString participantName = QStringLiteral("Desktop Calendar");
    static inline const std::string fingerprint = "calendar-read-v1";
    static constexpr const char* succeeded = "Calendar metadata read locally";
    static constexpr std::size_t maximumFailureCharacters = 240;

    using Consumer = builtInParticipant::Consumer;
    // How a built-in participant joins the plugin host's tables: its name for the
    // views, and the handler the router's deliveries to it go to.
    using Join = builtInParticipant::Join;

    // The service of the running program, reading through the shared calendar manager.
    [[nodiscard]] static CalendarSDKService& shared();

    explicit CalendarSDKService(CalendarManager& calendar, zand::RouterClock clock = zand::RouterClock::system(),
                                QObject* parent = nullptr);

    // The contract's list and read actions under the desktop's titles, in this order.
    [[nodiscard]] static const zand::PluginRegistration& registration();

    // Joins the bus once: names itself and hands its handler to `join`, connects to
    // the router and registers. Later calls do nothing.
    void start(zand::ActionRouter& router, const Join& join);
    [[nodiscard]] bool started() const { return router_ != nullptr; }

private:
    void receive(const zand::PluginBusMessage& message);
    void list(const zand::Uuid& requestID, const zand::PluginValues& values);
    void read(const zand::Uuid& requestID, const zand::PluginValues& values);
    void succeed(const zand::Uuid& requestID, zand::PluginValues values);
    void fail(const zand::Uuid& requestID, const std::string& description);
    void answer(const zand::Uuid& requestID, zand::PluginRunUpdate update);

    CalendarManager& calendar_;
    zand::RouterClock clock_;
    zand::ActionRouter* router_ = nullptr;
};

} // namespace kyrozand
