#pragma once

// The host's end of a plugin launched as an application: a loopback listener on a
// thread of its own, the token handshake of each connection, the one authenticated
// connection's message stream, and the application process itself, started detached
// with the session's environment plus the port and the one-time token.

#include <QObject>
#include <QThread>

#include <atomic>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Plugins/PluginWorkerCallbacks.h"
#include "zand/PluginMessage.h"

namespace kyrozand {

class ApplicationEndpoint;

class NativeApplicationTransport final {
public:
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* portVariable = "KYROZAND_PLUGIN_PORT";
    static constexpr const char* tokenVariable = "KYROZAND_PLUGIN_TOKEN";
    static constexpr const char* argument = "--kyrozand-plugin";
    static constexpr int maximumPending = 4;
    static constexpr std::chrono::milliseconds tokenTime{3000};
    static constexpr std::size_t handshakeBytes = 256;
    static constexpr std::int64_t maximumQueuedBytes = 8'388'608;

    NativeApplicationTransport();
    ~NativeApplicationTransport();
    NativeApplicationTransport(const NativeApplicationTransport&) = delete;
    NativeApplicationTransport& operator=(const NativeApplicationTransport&) = delete;

    // Two fresh upper-case UUID texts run together: 72 characters.
    [[nodiscard]] const std::string& token() const { return token_; }

    // Set before `start` or `listen`; reports arrive on the transport's thread.
    void setCallbacks(PluginWorkerCallbacks callbacks);

    // Listens, then starts `executable` with "--kyrozand-plugin" and the session's
    // environment plus port and token. Throws the platform's error when the listener
    // cannot be created.
    void start(const std::filesystem::path& executable, const zand::PluginMessage& hello);
    // Listens only; `ready` gets the two variables (a test plays the application).
    void listen(const zand::PluginMessage& hello, std::function<void(Environment)> ready);

    // Encodes on the caller's thread (its failure is thrown); the rest is reported
    // through the failure callback.
    void send(const zand::PluginMessage& message);
    // Reading had stopped because `mayRead` said no: it goes on, on the transport's thread.
    void resumeReading();
    // Returns at once; the application is asked to terminate and killed 2 s later.
    void stop();
    // Whether a connection has proved itself with the token.
    [[nodiscard]] bool connected() const { return connected_->load(); }

    // The variables an application of the user's session gets from ours.
    [[nodiscard]] static Environment sessionEnvironment();

private:
    std::string token_;
    std::shared_ptr<PluginWorkerReports> reports_;
    QThread thread_;
    ApplicationEndpoint* endpoint_ = nullptr; // lives on `thread_`
    bool stopped_ = false;
    std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace kyrozand
