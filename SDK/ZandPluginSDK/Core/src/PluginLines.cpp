/*
 * Cuts a plugin's output into lines and decodes each one into a PluginMessage. Bytes collect in
 * storage_, and start_ marks the first one not yet consumed, so a line may arrive over several
 * append calls. The first exception is kept in failure_ and thrown again by later append calls, so
 * nothing is decoded after a failure. To describe that exception, refusal looks at the line still
 * held in the buffer and returns the rule, the field and, where readable, the message type.
 */
#include "zand/PluginLines.h"

#include <cstring>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// Jumps from feed to feed with memchr. The p != end test comes first, so memchr is not called on
// an empty range, whose data pointer may be null.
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

// Plugin text quoted in a decoder's sentence (“…”), cut to a few characters.
std::string shortenQuotes(std::string text) {
    static const std::string open = "\u201C", close = "\u201D";
    // The replacement lies behind the opening quote at `at`, so that offset stays valid and the
    // search goes on one byte later. An opening quote without a closing one ends the loop.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        const std::size_t end = text.find(close, start);
        if (end == std::string::npos)
            break;
        const std::string_view quoted = std::string_view(text).substr(start, end - start);
        if (text::characterCount(quoted) > 40)
            text.replace(start, end - start, text::prefixCharacters(quoted, 40) + "\u2026");
    }
    return text;
}

// The decoder's sentence without its fixed opening, its closing full stop and the key
// path that it names last ("… (at snapshot.fields.0)"), which becomes the field.
PluginLines::Refusal decodingRefusal(std::string what) {
    PluginLines::Refusal refusal;
    if (const auto at = what.rfind(" (at "); at != std::string::npos && what.back() == ')') {
        // The 5 skips " (at " and the 6 also leaves out the closing parenthesis, so " (at
        // snapshot.fields.0)" yields "snapshot.fields.0".
        refusal.field = what.substr(at + 5, what.size() - at - 6);
        what.erase(at);
    }
    static const std::string opening = "The data couldn\u2019t be read because ";
    if (what.starts_with(opening))
        what.erase(0, opening.size());
    // Must follow the removal of the path, since the full stop is the last character only once
    // that suffix is gone.
    if (!what.empty() && what.back() == '.')
        what.pop_back();
    static const std::string format = "it isn\u2019t in the correct format: ";
    if (what.starts_with(format))
        what.erase(0, format.size());
    // "the key “title” is missing": the field is that key, inside the path.
    static const std::string key = "the key \u201C", missing = "\u201D is missing";
    // With the path "snapshot" and the missing key “title”, the field becomes "snapshot.title";
    // without a path it is just "title".
    if (what.starts_with(key) && what.ends_with(missing)) {
        const std::string name = what.substr(key.size(), what.size() - key.size() - missing.size());
        refusal.field = refusal.field.empty() ? name : refusal.field + "." + name;
        what = "a required key is missing";
    }
    refusal.rule = shortenQuotes(what);
    return refusal;
}

} // namespace

PluginLines::Refusal PluginLines::refusal(const std::exception& error) const {
    const std::string_view held = buffer();
    const std::size_t feed = held.find('\n');
    const std::string_view line = feed == std::string_view::npos ? held : held.substr(0, feed);
    Refusal refusal;
    // The type, when the line is a JSON object at all.
    json::Value parsed;
    bool readable = false;
    // The exception carries only a sentence, so the line is parsed a second time to learn its
    // type. An empty or oversized line is not parsed at all.
    if (!line.empty() && line.size() <= maximumBufferedBytes) {
        try {
            parsed = json::parse(line);
            // Set only after parse has returned. It later separates a valid JSON document of the
            // wrong shape from a line that is not JSON.
            readable = true;
            if (parsed.is_object())
                if (const auto it = parsed.find("type"); it != parsed.end() && it->is_string())
                    refusal.type = text::prefixCharacters(it->get_ref<const std::string&>(), 40);
        } catch (const std::exception&) {
        }
    }
    const std::string what = error.what();
    // Errors other than DecodeError are recognised by their exact text, so the strings below must
    // stay identical to those thrown in frame. A text that is not listed becomes the rule
    // unchanged.
    if (dynamic_cast<const json::DecodeError*>(&error) == nullptr) {
        if (what == "Plugin output exceeded its limit.") {
            refusal.rule = "at most " + text::groupedThousands(maximumBufferedBytes) + " bytes may wait unread";
            // frame uses one message for both empty and overlong lines; the held line tells which
            // it was.
            refusal.field = "output";
        } else if (what == "Invalid plugin message size." && line.empty()) {
            refusal.rule = "a line must not be empty";
            refusal.field = "line";
        } else if (what == "Invalid plugin message size.") {
            refusal.rule = "a line holds at most " + text::groupedThousands(maximumBytes) + " bytes, this one " +
                           text::groupedThousands(line.size());
            refusal.field = "line";
        } else if (what == "Unterminated plugin message exceeded its limit.") {
            refusal.rule = "a line holds at most " + text::groupedThousands(maximumBytes) + " bytes before its line feed";
            refusal.field = "line";
        } else if (what == "Incompatible plugin interface.") {
            refusal.rule = "the interface version must be 1";
            refusal.field = "apiVersion";
            if (readable && parsed.is_object() && parsed.contains("apiVersion"))
                refusal.rule += ", not " + parsed["apiVersion"].dump();
        } else {
            refusal.rule = what;
        }
        return refusal;
    }
    // The line parsed, so the decoder objected to its content. The type found above is moved over
    // because decodingRefusal does not set one.
    if (readable) {
        Refusal decoded = decodingRefusal(what);
        decoded.type = std::move(refusal.type);
        return decoded;
    }
    // The line itself is no JSON document: say which rule of the reader it broke.
    if (!text::isValidUtf8(line)) {
        refusal.rule = "a line must be valid UTF-8";
        refusal.field = "line";
    } else if (what.find("nested too deeply") != std::string::npos) {
        refusal.rule = "JSON may nest at most 512 levels deep";
        refusal.field = "line";
    } else {
        refusal.rule = "a line must be one JSON document";
        refusal.field = "line";
    }
    return refusal;
}

std::vector<PluginMessage> PluginLines::append(std::string_view data, std::vector<std::size_t>* lineBytes) {
    std::vector<PluginMessage> messages;
    append(data, messages, lineBytes);
    return messages;
}

void PluginLines::append(std::string_view data, std::vector<PluginMessage>& messages,
                         std::vector<std::size_t>* lineBytes) {
    // Both lists describe this call alone. They are also emptied on failure, so a caller gets no
    // messages from a chunk in which a later line was refused.
    messages.clear();
    if (lineBytes != nullptr)
        lineBytes->clear();
    if (failure_)
        std::rethrow_exception(failure_);
    try {
        frame(data, messages, lineBytes);
    } catch (...) {
        // Keeping the exception makes the failure permanent for this object: each later call
        // rethrows it before looking at its data.
        failure_ = std::current_exception();
        messages.clear();
        if (lineBytes != nullptr)
            lineBytes->clear();
        throw;
    }
}

void PluginLines::frame(std::string_view data, std::vector<PluginMessage>& messages,
                        std::vector<std::size_t>* lineBytes) {
    const std::size_t held = storage_.size() - start_;
    // Tested before anything is stored, so a chunk that would pass the limit leaves the buffer as
    // it was.
    if (held + data.size() > maximumBufferedBytes)
        throw ModuleProblem("Plugin output exceeded its limit.");

    if (storage_.capacity() < maximumBufferedBytes)
        storage_.reserve(maximumBufferedBytes); // once per connection: it never needs more than this
    // Consumed bytes are dropped only when they are at least as many as those still held, so an
    // erase never moves more than it discards. With 600 consumed and 400 held it runs; with 100
    // and 900 it waits.
    if (start_ > 0 && start_ >= held) {
        storage_.erase(0, start_);
        start_ = 0;
    }
    // The bytes held hold no line feed (a successful call leaves at most an
    // incomplete line), so only the new bytes are searched.
    std::size_t searchFrom = storage_.size();
    storage_.append(data);

    // A message record is large; growing the list would move every one of them again.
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
        if (lineBytes != nullptr)
            lineBytes->push_back(line.size());
        // Moves on only after the message was accepted. When a line is refused, start_ still
        // points at its beginning, which lets refusal examine it.
        start_ = end + 1;
        searchFrom = start_;
    }
    // What remains has no line feed yet. Past this size it can no longer become a valid line, so
    // it is refused without waiting for its end.
    if (storage_.size() - start_ > maximumBytes)
        throw ModuleProblem("Unterminated plugin message exceeded its limit.");
    // With everything consumed, text and offset are reset together, and the next call has no old
    // bytes to move.
    if (start_ == storage_.size()) {
        storage_.clear();
        start_ = 0;
    }
}

} // namespace zand
