#pragma once

// One JavaScriptCore virtual machine with one context, holding nothing but the
// engine's built-in objects: no host objects, console, timers or module loader.
//
// Every engine call reports an exception that the script did not catch by raising
// one flag that is never lowered, so an exception at any step spoils every later
// step of the run.

#include <map>
#include <optional>
#include <string>

#include <JavaScriptCore/JavaScript.h>

namespace zand::runner {

class ScriptEngine {
public:
    using Texts = std::map<std::string, std::string>;

    // Starts the engine and its virtual machine, with standard error on `quietError`
    // (an open descriptor of the null device) while it starts. The engine reads random
    // bytes and its stack bounds from files while it starts, which the lockdown allows
    // until its filter is loaded.
    explicit ScriptEngine(int quietError);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Creates the context in the virtual machine; false when none could be made.
    [[nodiscard]] bool createContext();

    // For the runner's test build, which adds functions of its own to the context.
    [[nodiscard]] JSGlobalContextRef context() const { return context_; }

    [[nodiscard]] bool exceptionRaised() const { return exceptionRaised_; }

    // Evaluates source text in the global scope; its value is dropped.
    void evaluate(const std::string& source);

    // A global property's value; absent when there is none or it is undefined.
    [[nodiscard]] JSValueRef global(const char* name);

    // An object whose own properties are the texts.
    [[nodiscard]] JSValueRef makeObject(const Texts& texts);
    [[nodiscard]] JSValueRef makeText(const std::string& text);
    [[nodiscard]] JSValueRef makeNull();

    // Calls `function` with the arguments and `this` the global object. Absent when
    // it is no function, the call threw, or it returned no value.
    [[nodiscard]] JSValueRef call(JSValueRef function, std::initializer_list<JSValueRef> arguments);

    [[nodiscard]] bool isObject(JSValueRef value) const;
    // True for a promise, which is what an `async function` returns.
    [[nodiscard]] bool isPromise(JSValueRef value);

    // The context's own `JSON.stringify(value)` as UTF-8, read as far as `maximumBytes`
    // and one byte more. Absent when serialisation threw or gave no text, or the text
    // is not convertible to UTF-8.
    [[nodiscard]] std::optional<std::string> stringify(JSValueRef value, std::size_t maximumBytes);

private:
    // Every engine call passes its exception here.
    void noteException(JSValueRef exception);

    JSContextGroupRef group_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    JSValueRef promisePrototype_ = nullptr;
    bool exceptionRaised_ = false;
};

} // namespace zand::runner
