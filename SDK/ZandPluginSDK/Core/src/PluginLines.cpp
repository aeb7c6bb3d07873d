#include "zand/PluginLines.h"

#include <cstring>

#include "zand/ModuleProblem.h"

namespace zand {

namespace {

std::size_t lineFeeds(std::string_view bytes) {
    std::size_t n = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end &&
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

} // namespace

std::vector<PluginMessage> PluginLines::append(std::string_view data) {
    if (failure_)
        std::rethrow_exception(failure_);
    try {
        return frame(data);
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
}

std::vector<PluginMessage> PluginLines::frame(std::string_view data) {
    const std::size_t held = storage_.size() - start_;
    if (held + data.size() > maximumBufferedBytes)
        throw ModuleProblem("Plugin output exceeded its limit.");

    if (storage_.capacity() < maximumBufferedBytes)
        storage_.reserve(maximumBufferedBytes); // once per connection: it never needs more than this
    if (start_ > 0 && start_ >= held) {
        storage_.erase(0, start_);
        start_ = 0;
    }
    // The bytes held hold no line feed (a successful call leaves at most an
    // incomplete line), so only the new bytes are searched.
    std::size_t searchFrom = storage_.size();
    storage_.append(data);

    // A message record is large; growing the list would move every one of them again.
    std::vector<PluginMessage> messages;
    messages.reserve(lineFeeds(data));
    for (;;) {
        const char* base = storage_.data();
        const void* found = std::memchr(base + searchFrom, '\n', storage_.size() - searchFrom);
        if (found == nullptr)
            break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - base);
        const std::string_view line(base + start_, end - start_);
        if (line.empty() || line.size() > maximumBytes)
            throw ModuleProblem("Invalid plugin message size.");
        PluginMessage message = PluginMessage::fromJson(json::parse(line));
        if (message.apiVersion != PluginMessage::interfaceVersion)
            throw ModuleProblem("Incompatible plugin interface.");
        messages.push_back(std::move(message));
        start_ = end + 1;
        searchFrom = start_;
    }
    if (storage_.size() - start_ > maximumBytes)
        throw ModuleProblem("Unterminated plugin message exceeded its limit.");
    if (start_ == storage_.size()) {
        storage_.clear();
        start_ = 0;
    }
    return messages;
}

} // namespace zand
