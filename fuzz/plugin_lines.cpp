// Whatever a plugin writes, framing ends in messages or in one final error: a
// successful call leaves at most one incomplete line, a failed stream stays failed,
// and every message it delivers writes back to a line that reads as the same message.
// The first input byte picks the chunk sizes, so the same stream arrives cut in many
// ways.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "zand/ModuleProblem.h"
#include "zand/PluginLines.h"

using namespace zand;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The messages of the whole stream, or nothing when the stream failed.
std::optional<std::vector<std::string>> frame(std::string_view stream, std::size_t chunk) {
    PluginLines lines;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        try {
            for (const auto& m : lines.append(stream.substr(at, chunk))) {
                check(m.apiVersion == PluginMessage::interfaceVersion);
                out.push_back(json::write(m.toJson()));
            }
        } catch (const ModuleProblem& p) {
            check(!p.message().empty());
        } catch (const json::DecodeError&) {
        }
        if (lines.failed()) {
            // The stream cannot be read on.
            bool refused = false;
            try {
                (void)lines.append("{}\n");
            } catch (const ModuleProblem&) {
                refused = true;
            } catch (const json::DecodeError&) {
                refused = true;
            }
            check(refused);
            return std::nullopt;
        }
        check(lines.buffer().size() <= PluginLines::maximumBytes);
        check(lines.buffer().find('\n') == std::string_view::npos);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto whole = frame(stream, stream.size() + 1);
    const auto cut = frame(stream, chunk);
    // Within the buffer limits, where a stream is cut changes nothing.
    if (whole && cut)
        check(*whole == *cut);

    if (whole)
        for (const auto& text : *whole) {
            const auto message = PluginMessage::fromJson(json::parse(text));
            std::string line;
            try {
                line = message.encoded();
            } catch (const ModuleProblem&) {
                continue; // escapes may make the written line longer than the one read
            }
            PluginLines again;
            const auto back = again.append(line);
            check(back.size() == 1 && json::write(back[0].toJson()) == text);
        }
    return 0;
}
