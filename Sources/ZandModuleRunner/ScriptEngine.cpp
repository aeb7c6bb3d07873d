#include "ScriptEngine.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace zand::runner {

namespace {

// Exit status of a run that used up its memory budget. Like a run that used up its
// CPU time, it ends without an answer, which the host reports as an abnormal end.
constexpr int kOutOfMemoryExitStatus = 3;

struct StringRelease {
    void operator()(OpaqueJSString* s) const { JSStringRelease(s); }
};
using String = std::unique_ptr<OpaqueJSString, StringRelease>;

// Texts come from the strict JSON reader, so they are well-formed UTF-8; they may
// hold NUL characters, which the engine's C-string constructor would cut at.
String makeString(std::string_view utf8) {
    std::vector<JSChar> units;
    units.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t length;
        if (b < 0x80) {
            c = b;
            length = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            length = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            length = 3;
        } else {
            c = b & 0x07;
            length = 4;
        }
        if (i + length > utf8.size())
            break;
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (c >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(c));
        }
    }
    return String(JSStringCreateWithCharacters(units.data(), units.size()));
}

String makeString(const char* ascii) {
    return String(JSStringCreateWithUTF8CString(ascii));
}

// UTF-16 to UTF-8, refusing unpaired surrogates, and stopping once the result has
// more than `maximumBytes` (the caller then sees a text that is too long).
std::optional<std::string> toUtf8(JSStringRef string, std::size_t maximumBytes) {
    const JSChar* units = JSStringGetCharactersPtr(string);
    const std::size_t count = JSStringGetLength(string);
    std::string out;
    for (std::size_t i = 0; i < count && out.size() <= maximumBytes; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace

ScriptEngine::ScriptEngine(int quietError) {
    // The engine's caged heap reserves tens of gigabytes up front and serves typed
    // arrays from inside that reservation, where no data-size limit can see them.
    // Without the cage every allocation of the script counts.
    setenv("GIGACAGE_ENABLED", "0", 1);
    // Once the lockdown is complete the runner may start no further threads, so the
    // engine compiles and collects on the script's own thread instead of starting
    // helpers on demand. One short run gains nothing from them anyway.
    setenv("JSC_useConcurrentJIT", "false", 1);
    setenv("JSC_useConcurrentGC", "false", 1);
    setenv("JSC_numberOfGCMarkers", "1", 1);
    setenv("JSC_useParallelMarkingConstraintSolver", "false", 1);
    // The engine announces the missing cage on standard error, which the runner leaves
    // unwritten.
    const int savedError = dup(STDERR_FILENO);
    if (savedError >= 0 && quietError >= 0)
        dup2(quietError, STDERR_FILENO);
    group_ = JSContextGroupCreate();
    if (savedError >= 0 && quietError >= 0)
        dup2(savedError, STDERR_FILENO);
    if (savedError >= 0)
        close(savedError);
}

ScriptEngine::~ScriptEngine() {
    if (context_ != nullptr)
        JSGlobalContextRelease(context_);
    if (group_ != nullptr)
        JSContextGroupRelease(group_);
}

bool ScriptEngine::createContext() {
    if (group_ == nullptr)
        return false;
    context_ = JSGlobalContextCreateInGroup(group_, nullptr);
    if (context_ == nullptr)
        return false;
    // Taken before the script runs, so that the script cannot swap it.
    JSValueRef exception = nullptr;
    JSValueRef promise = global("Promise");
    if (promise != nullptr && JSValueIsObject(context_, promise)) {
        const auto name = makeString("prototype");
        promisePrototype_ =
            JSObjectGetProperty(context_, const_cast<JSObjectRef>(promise), name.get(), &exception);
        if (promisePrototype_ != nullptr)
            JSValueProtect(context_, promisePrototype_);
    }
    return true;
}

void ScriptEngine::noteException(JSValueRef exception) {
    if (exception == nullptr)
        return;
    exceptionRaised_ = true;
    // The engine's own answer to an exhausted memory budget. A script that lets it
    // escape ends the run like one that used up its CPU time.
    const String text(JSValueToStringCopy(context_, exception, nullptr));
    if (text != nullptr && JSStringIsEqualToUTF8CString(text.get(), "RangeError: Out of memory"))
        std::_Exit(kOutOfMemoryExitStatus);
}

void ScriptEngine::evaluate(const std::string& source) {
    const auto script = makeString(source);
    JSValueRef exception = nullptr;
    (void)JSEvaluateScript(context_, script.get(), nullptr, nullptr, 1, &exception);
    noteException(exception);
}

JSValueRef ScriptEngine::global(const char* name) {
    JSValueRef exception = nullptr;
    const auto key = makeString(name);
    JSValueRef value =
        JSObjectGetProperty(context_, JSContextGetGlobalObject(context_), key.get(), &exception);
    noteException(exception);
    if (value == nullptr || JSValueIsUndefined(context_, value))
        return nullptr;
    return value;
}

JSValueRef ScriptEngine::makeObject(const Texts& texts) {
    JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
    JSValueProtect(context_, object);
    for (const auto& [key, value] : texts) {
        JSValueRef exception = nullptr;
        JSObjectSetProperty(context_, object, makeString(key).get(), makeText(value),
                            kJSPropertyAttributeNone, &exception);
        noteException(exception);
    }
    return object;
}

JSValueRef ScriptEngine::makeText(const std::string& text) {
    JSValueRef value = JSValueMakeString(context_, makeString(text).get());
    JSValueProtect(context_, value);
    return value;
}

JSValueRef ScriptEngine::makeNull() {
    return JSValueMakeNull(context_);
}

JSValueRef ScriptEngine::call(JSValueRef function, std::initializer_list<JSValueRef> arguments) {
    if (function == nullptr || !JSValueIsObject(context_, function) ||
        !JSObjectIsFunction(context_, const_cast<JSObjectRef>(function))) {
        // Calling what is not a function throws a type error in the script's world.
        exceptionRaised_ = true;
        return nullptr;
    }
    std::vector<JSValueRef> args(arguments);
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(context_, const_cast<JSObjectRef>(function), nullptr,
                                               args.size(), args.data(), &exception);
    noteException(exception);
    return exception != nullptr ? nullptr : result;
}

bool ScriptEngine::isObject(JSValueRef value) const {
    return value != nullptr && JSValueIsObject(context_, value);
}

bool ScriptEngine::isPromise(JSValueRef value) {
    if (promisePrototype_ == nullptr || !isObject(value))
        return false;
    // A bounded walk: a proxy can answer with a new prototype every time it is asked.
    JSValueRef prototype = JSObjectGetPrototype(context_, const_cast<JSObjectRef>(value));
    for (int hops = 0; hops < 64 && prototype != nullptr && JSValueIsObject(context_, prototype); ++hops) {
        if (JSValueIsStrictEqual(context_, prototype, promisePrototype_))
            return true;
        prototype = JSObjectGetPrototype(context_, const_cast<JSObjectRef>(prototype));
    }
    return false;
}

std::optional<std::string> ScriptEngine::stringify(JSValueRef value, std::size_t maximumBytes) {
    JSValueRef json = global("JSON");
    if (json == nullptr || !JSValueIsObject(context_, json))
        return std::nullopt;
    JSValueRef exception = nullptr;
    const auto name = makeString("stringify");
    JSValueRef method = JSObjectGetProperty(context_, const_cast<JSObjectRef>(json), name.get(), &exception);
    noteException(exception);
    if (exception != nullptr || method == nullptr || !JSValueIsObject(context_, method) ||
        !JSObjectIsFunction(context_, const_cast<JSObjectRef>(method)))
        return std::nullopt;
    JSValueRef outcome = JSObjectCallAsFunction(context_, const_cast<JSObjectRef>(method),
                                                const_cast<JSObjectRef>(json), 1, &value, &exception);
    noteException(exception);
    if (exceptionRaised_ || outcome == nullptr || JSValueIsUndefined(context_, outcome) ||
        JSValueIsNull(context_, outcome))
        return std::nullopt;
    const String text(JSValueToStringCopy(context_, outcome, &exception));
    noteException(exception);
    if (exceptionRaised_ || text == nullptr)
        return std::nullopt;
    return toUtf8(text.get(), maximumBytes);
}

} // namespace zand::runner
