#pragma once

// The receiving side of the newline framing of host-plugin messages: bytes arrive in
// chunks of any size and leave as whole `PluginMessage`s. Each connection owns one
// and feeds it from a single receive path, one chunk at a time.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "zand/PluginMessage.h"

namespace zand {

class PluginLines {
public:
    // The longest message line, without its line feed.
    static constexpr std::size_t maximumBytes = 131'072;
    // What may wait unread: the bytes held plus one new chunk.
    static constexpr std::size_t maximumBufferedBytes = 2 * maximumBytes;

    PluginLines() = default;

    // Every message these bytes complete, in arrival order (possibly none).
    //
    // Fails with a ModuleProblem ("Plugin output exceeded its limit.", "Invalid plugin
    // message size.", "Incompatible plugin interface.", "Unterminated plugin message
    // exceeded its limit.") or with the JSON reader's error for a line that is not an
    // envelope. A failure ends the stream: the messages decoded earlier in the same
    // call are not returned, the caller must close the connection, and every later
    // call fails again with the same error rather than read on from a broken stream.
    //
    // With `lineBytes`, it is set to the length of each message's line, in the same order.
    [[nodiscard]] std::vector<PluginMessage> append(std::string_view data,
                                                    std::vector<std::size_t>* lineBytes = nullptr);
    // The same into `messages`, cleared first. A reader that keeps one list for all its
    // reads keeps its memory: a message record is large, and fresh memory for every read
    // costs the system a page fault per page touched.
    void append(std::string_view data, std::vector<PluginMessage>& messages,
                std::vector<std::size_t>* lineBytes = nullptr);

    // The bytes received and not yet consumed: at most one incomplete line after a
    // successful call.
    [[nodiscard]] std::string_view buffer() const { return std::string_view(storage_).substr(start_); }

    [[nodiscard]] bool failed() const { return static_cast<bool>(failure_); }

    // What a refused line broke, for the log: the message type when the line could be
    // read as JSON with a text "type" (else empty), the rule in a few words and the field
    // (a key path such as "snapshot.status", or "line" for the framing itself). Quoted
    // plugin text is cut short; the caller still removes control characters.
    struct Refusal {
        std::string type;
        std::string rule;
        std::string field;
    };
    // `error` is what `append` threw; the offending line is the front of the buffer.
    [[nodiscard]] Refusal refusal(const std::exception& error) const;

private:
    void frame(std::string_view data, std::vector<PluginMessage>& messages, std::vector<std::size_t>* lineBytes);

    // Consumed lines are not erased one by one: `start_` moves past them and the
    // storage is compacted only when what was consumed outweighs what is left, so
    // every byte is moved a bounded number of times.
    std::string storage_;
    std::size_t start_ = 0;
    std::exception_ptr failure_;
};

} // namespace zand
