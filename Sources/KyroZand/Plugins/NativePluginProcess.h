#pragma once

// One running plugin as the store sees it. In the default mode the plugin's executable
// runs as a child process that speaks newline-delimited messages over its standard
// input and output; in the mode "application" an application transport opens the
// bundle and talks to it over loopback. Both hide behind start, send and stop and the
// reports of `PluginWorkerCallbacks`.
//
// The main thread never waits on the plugin: its event loop reads, frames and writes
// through non-blocking pipes when they are ready, and sends queue what the pipe does
// not take at once (at most 8 MiB), and all they send until the plugin runs. Reading
// waits while the host has not taken in what it read (`mayRead`): the plugin's pipe
// then fills and its writes wait. One thread for all plugins follows their starts and
// ends.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Plugins/PluginWorkerCallbacks.h"
#include "zand/PluginMessage.h"

namespace kyrozand {

class NativeApplicationTransport;
struct PluginChildChannel;

class NativePluginProcess final {
public:
    static constexpr const char* argument = "--kyrozand-plugin";
    static constexpr const char* childPath = "/usr/bin:/bin:/usr/sbin:/sbin";
    static constexpr std::int64_t maximumQueuedBytes = 8'388'608;
    static constexpr const char* queueUnavailable = "Plugin input queue is unavailable or full.";

    NativePluginProcess();
    ~NativePluginProcess();
    NativePluginProcess(const NativePluginProcess&) = delete;
    NativePluginProcess& operator=(const NativePluginProcess&) = delete;

    [[nodiscard]] const zand::Uuid& session() const { return session_; }
    // An application whose connection has not yet proved itself with the token.
    [[nodiscard]] bool awaitingConnection() const;

    // Set before `start`; a report may come from another thread (the end of an
    // application, or of a child).
    void setCallbacks(PluginWorkerCallbacks callbacks);

    // Starts the plugin and sends it the hello (for an application, once it has proved
    // itself); returns without waiting for the plugin to run. Throws the platform's error
    // when no process could be made, or the send's error; a child plugin that cannot run
    // is reported later through `startFailed`, and an application through `failure`.
    void start(const std::filesystem::path& binary, const std::string& id,
               const std::filesystem::path& workingDirectory, const std::optional<std::string>& launchMode);

    // Queues one message; throws the encoder's sentence or "Plugin input queue is
    // unavailable or full.".
    void send(const zand::PluginMessage& message);

    // Reading had stopped because `mayRead` said no: it goes on (main thread).
    void resumeReading();

    // Ends the worker: nothing is reported afterwards, the plugin is asked to
    // terminate and is killed 2 s later. Never fails; repeats do nothing more.
    void stop();

    // The user's language and formats, passed on as this program has them when set: LANG,
    // LANGUAGE and the LC_ categories. They say nothing about the user that a program of
    // the session could not read anyway.
    static constexpr std::array<const char*, 15> localeVariables{
        "LANG",     "LANGUAGE",          "LC_ALL",         "LC_ADDRESS",   "LC_COLLATE",
        "LC_CTYPE", "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_MESSAGES",  "LC_MONETARY",
        "LC_NAME",  "LC_NUMERIC",        "LC_PAPER",       "LC_TELEPHONE", "LC_TIME"};

    // The child's environment: PATH, HOME and TMPDIR (ending in "/"), and the locale
    // variables that are set; nothing else of this program's.
    [[nodiscard]] static std::vector<std::string> childEnvironment();
    // The hello of a session: interface 1, sequence 0, the host's 19 features and the
    // locale the host's own views use (its first weekday begins a month's grid there).
    [[nodiscard]] static zand::PluginMessage hello(const std::string& id, const zand::Uuid& session);

private:
    zand::Uuid session_;
    std::shared_ptr<PluginWorkerReports> reports_;
    std::shared_ptr<PluginChildChannel> channel_;
    std::unique_ptr<NativeApplicationTransport> transport_;
};

} // namespace kyrozand
