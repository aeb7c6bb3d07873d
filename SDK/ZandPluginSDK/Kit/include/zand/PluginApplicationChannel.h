#pragma once

// The plugin's end of the loopback connection to the host, for a plugin launched as an
// application. The host passes the port and a one-time token in the environment; the
// channel connects to 127.0.0.1, sends the token line first and then exchanges
// `PluginMessage` lines. One thread per channel does all socket work and calls the
// receiver, with each message in arrival order and once with nothing when the channel
// ends. Nothing is retried: a plugin that wants to reconnect makes a new channel.
// The receiver must return quickly: while it runs the thread neither reads nor writes,
// so nothing `send` queues (heartbeats included) goes out, and after 15 s of that the
// host stops the plugin. Hand work that may wait to a thread of your own.
//
// On the wire (for plugins in other languages): connect within 3 s, send the 72-character
// token and one line feed (nothing trimmed, at most 256 bytes before it), then read the
// host's "hello". The host accepts one connection per launch. See SDK/README.md.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zand/PluginMessage.h"

namespace zand {

class PluginApplicationChannel {
public:
    using Environment = std::map<std::string, std::string>;
    using Receiver = std::function<void(std::optional<PluginMessage>)>;

    static constexpr const char* portVariable = "KYROZAND_PLUGIN_PORT";
    static constexpr const char* tokenVariable = "KYROZAND_PLUGIN_TOKEN";
    static constexpr std::size_t tokenLength = 72;
    static constexpr std::size_t receiveBytes = 131'072;
    static constexpr std::size_t maximumQueuedBytes = 8'388'608;

    // No channel when the port or the token is missing or malformed.
    [[nodiscard]] static std::unique_ptr<PluginApplicationChannel> make(const Environment& environment);
    // The process's own environment.
    [[nodiscard]] static Environment processEnvironment();

    // A decimal port from 1 to 65,535: an optional sign, digits, nothing else.
    [[nodiscard]] static std::optional<std::uint16_t> parsePort(std::string_view text);
    // 72 characters, each a hexadecimal digit (full-width forms included) or a hyphen.
    [[nodiscard]] static bool isToken(std::string_view text);

    // Closes the connection without calling the receiver.
    ~PluginApplicationChannel();
    PluginApplicationChannel(const PluginApplicationChannel&) = delete;
    PluginApplicationChannel& operator=(const PluginApplicationChannel&) = delete;

    // Connects; a channel starts once. Messages sent before the token line is out wait
    // for it.
    void start(Receiver receiver);
    // Encodes on the caller's thread (its failure is thrown and nothing is sent). A
    // message that would put more than 8 MiB in flight ends the channel.
    void send(const PluginMessage& message);
    // Ends the channel; the receiver hears it once. Repeats do nothing.
    void stop();

    struct State;

private:
    PluginApplicationChannel(std::uint16_t port, std::string token);
    std::shared_ptr<State> state_;
};

} // namespace zand
