/*
 * Gives a test a real calendar in Evolution Data Server that lasts as long as one object. The
 * constructor registers a source, connects a client to it and adds the Berlin time zone; the
 * destructor lets the client go and removes the source. If a step fails, the constructor records a
 * test failure and leaves the client null, so ready() belongs before the first write. Events are
 * passed as bare iCalendar lines, which the writing methods wrap into a VEVENT and send
 * synchronously.
 */
#pragma once

// A calendar of the test session's own calendar service: made under "local-stub" with a
// chosen UID, filled through a client of its own and removed again.

#include <QString>
#include <QStringList>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <gtest/gtest.h>

namespace kyrozand::testing {

// Any value that is not empty counts, "0" included.
[[nodiscard]] inline bool edsSession() {
    return !qEnvironmentVariableIsEmpty("KYROZAND_EDS");
}

class TestCalendar {
public:
    TestCalendar(const char* uid, const char* title, const char* color = nullptr) {
        GError* error = nullptr;
        registry_ = e_source_registry_new_sync(nullptr, &error);
        if (!registry_) {
            ADD_FAILURE() << "registry: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        source_ = e_source_new_with_uid(uid, nullptr, &error);
        // Name, parent, backend and colour are set before the commit, which sends them to the
        // registry together.
        e_source_set_display_name(source_, title);
        e_source_set_parent(source_, "local-stub");
        auto* calendar =
            static_cast<ESourceBackend*>(e_source_get_extension(source_, E_SOURCE_EXTENSION_CALENDAR));
        e_source_backend_set_backend_name(calendar, "local");
        // The calendar extension's class derives from both ESourceSelectable and ESourceBackend,
        // so one pointer serves for the colour and the backend name.
        if (color)
            e_source_selectable_set_color(reinterpret_cast<ESourceSelectable*>(calendar), color);
        if (!e_source_registry_commit_source_sync(registry_, source_, nullptr, &error)) {
            ADD_FAILURE() << "commit: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        // A source just committed can reach the calendar factory a moment after the
        // registry answered; under load the first connection then fails once.
        EClient* client = nullptr;
        // At most three attempts with 200 ms before the second and the third. The error of the
        // last attempt is kept for the message below.
        for (int attempt = 0; attempt < 3 && !client; ++attempt) {
            if (attempt > 0) {
                // GLib expects an empty error before the next call that may set it.
                g_clear_error(&error);
                g_usleep(200 * 1000);
            }
            client = e_cal_client_connect_sync(source_, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                               nullptr, &error);
        }
        if (!client) {
            ADD_FAILURE() << "connect: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        client_ = reinterpret_cast<ECalClient*>(client);
        // The built-in zone belongs to libical and is only borrowed, so it is not released here.
        if (ICalTimezone* berlin = i_cal_timezone_get_builtin_timezone("Europe/Berlin"))
            e_cal_client_add_timezone_sync(client_, berlin, nullptr, nullptr);
    }

    ~TestCalendar() {
        // The constructor may have stopped at any step, so each pointer is tested. The client goes
        // before its source is removed, and the registry last.
        if (client_)
            g_object_unref(client_);
        if (source_) {
            e_source_remove_sync(source_, nullptr, nullptr);
            g_object_unref(source_);
        }
        if (registry_)
            g_object_unref(registry_);
    }

    // A copy would release the same objects a second time and remove the source under the other
    // one.
    TestCalendar(const TestCalendar&) = delete;
    TestCalendar& operator=(const TestCalendar&) = delete;

    // Adds one VEVENT given by its iCalendar lines.
    void add(const QString& lines) {
        // A failed ASSERT leaves only this method; the calling test runs on.
        ASSERT_NE(client_, nullptr);
        // Each line passed in needs its own line end, the last one too, or END:VEVENT would be
        // glued to it.
        const QByteArray text =
            (QStringLiteral("BEGIN:VEVENT\r\n") + lines + QStringLiteral("END:VEVENT\r\n")).toUtf8();
        ICalComponent* component = i_cal_component_new_from_string(text.constData());
        ASSERT_NE(component, nullptr) << text.constData();
        GError* error = nullptr;
        gchar* uid = nullptr;
        const bool made = e_cal_client_create_object_sync(client_, component, E_CAL_OPERATION_FLAG_NONE, &uid,
                                                          nullptr, &error);
        EXPECT_TRUE(made) << (error ? error->message : "") << text.constData();
        g_clear_error(&error);
        g_free(uid);
        g_object_unref(component);
    }

    // Adds a series and its changed occurrences (each carrying its RECURRENCE-ID) at once.
    void addSeries(const QStringList& components) {
        ASSERT_NE(client_, nullptr);
        GSList* list = nullptr;
        for (const QString& lines : components) {
            const QByteArray text =
                (QStringLiteral("BEGIN:VEVENT\r\n") + lines + QStringLiteral("END:VEVENT\r\n")).toUtf8();
            // Appending keeps the caller's order, so a series listed first is also sent before its
            // changed occurrences.
            list = g_slist_append(list, i_cal_component_new_from_string(text.constData()));
        }
        GError* error = nullptr;
        EXPECT_TRUE(e_cal_client_create_objects_sync(client_, list, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                                     nullptr, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
        // The list still owns its components after the call, so both are released here, whether or
        // not the call succeeded.
        g_slist_free_full(list, g_object_unref);
    }

    // Changes one occurrence of a series: the component carries its RECURRENCE-ID.
    void detach(const QString& lines) { modify(lines, E_CAL_OBJ_MOD_THIS); }

    // Replaces a stored event, a whole series included, by these lines.
    void replace(const QString& lines) { modify(lines, E_CAL_OBJ_MOD_ALL); }

    // The lines must name the UID of an event already stored. The scope decides how far the change
    // goes: the one occurrence, or everything under that UID.
    void modify(const QString& lines, ECalObjModType scope) {
        ASSERT_NE(client_, nullptr);
        const QByteArray text =
            (QStringLiteral("BEGIN:VEVENT\r\n") + lines + QStringLiteral("END:VEVENT\r\n")).toUtf8();
        ICalComponent* component = i_cal_component_new_from_string(text.constData());
        ASSERT_NE(component, nullptr);
        GError* error = nullptr;
        EXPECT_TRUE(e_cal_client_modify_object_sync(client_, component, scope, E_CAL_OPERATION_FLAG_NONE,
                                                    nullptr, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(component);
    }

    [[nodiscard]] bool ready() const { return client_ != nullptr; }

private:
    // Each is a reference owned by this object and stays null until the constructor reaches its
    // step.
    ESourceRegistry* registry_ = nullptr;
    ESource* source_ = nullptr;
    ECalClient* client_ = nullptr;
};

} // namespace kyrozand::testing
