#include "ModuleRun.h"

#include <algorithm>
#include <exception>

#include "ScriptEngine.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand::runner {

namespace {

const char* const kEntryMissing = "Module must define a working reduce(state, action, settings) function.";

[[noreturn]] void fail(const char* sentence) {
    throw ModuleProblem(sentence);
}

bool eventAllowed(const ModulePackage& package, const ModuleFeedEvent& event) {
    const auto& permissions = package.permissions;
    if (std::find(permissions.begin(), permissions.end(), ModulePackage::mqttReadPermission) ==
        permissions.end())
        return false;
    if (!package.feeds)
        return false;
    const auto& feeds = *package.feeds;
    if (std::none_of(feeds.begin(), feeds.end(), [&](const ModuleFeed& f) { return f.id == event.feedID; }))
        return false;
    return event.json.size() <= kMaximumEventJsonBytes;
}

ModuleTextMap newState(std::string_view bytes, ScriptEngine& engine, bool contextCreated) {
    if (bytes.size() > kMaximumRequestBytes)
        fail("Module request is too large.");
    // The decoder's own description answers a request it cannot read.
    const auto request = json::decodeDocument<ModuleRequest>(bytes);

    request.package.validate();
    ModulePackage::validateState(request.state);
    ModulePackage::validateState(request.configuration);

    // Before any script runs, so that a module cannot stall on an action it never
    // declared.
    if (request.action) {
        const auto& actions = request.package.actions;
        if (std::none_of(actions.begin(), actions.end(),
                         [&](const ModuleAction& a) { return a.id == *request.action; }))
            fail("The requested action is not declared by this module.");
    }

    if (!contextCreated)
        fail("The module engine could not start.");

    // Made before the script runs, so that nothing the script defines (a setter on
    // the object prototype, say) can change what it is given.
    JSValueRef state = engine.makeObject(request.state);
    JSValueRef settings = engine.makeObject(request.configuration);
    JSValueRef second = nullptr;
    if (request.event)
        second = engine.makeObject({{"feedID", request.event->feedID}, {"json", request.event->json}});
    else if (request.action)
        second = engine.makeText(*request.action);
    else
        second = engine.makeNull();

    engine.evaluate(request.package.script);
    if (engine.exceptionRaised())
        fail(kEntryMissing);

    JSValueRef entry = engine.global(request.event ? "receive" : "reduce");
    if (entry == nullptr)
        fail(kEntryMissing);

    if (request.event && !eventAllowed(request.package, *request.event))
        fail("Feed event is not allowed.");

    JSValueRef result = engine.call(entry, {state, second, settings});
    // An async function answers with a promise, which would serialise as an empty
    // state and wipe the module's state; it is no state.
    if (engine.exceptionRaised() || result == nullptr || !engine.isObject(result) || engine.isPromise(result))
        fail("Module action failed. Previous state was kept.");

    const auto text = engine.stringify(result, ModulePackage::maximumStateJsonBytes);
    if (!text || text->size() > ModulePackage::maximumStateJsonBytes)
        fail("Module returned invalid or oversized state.");

    auto answer = json::decodeDocument<ModuleTextMap>(*text);
    ModulePackage::validateState(answer);
    return answer;
}

} // namespace

ModuleResponse runModule(std::string_view request, ScriptEngine& engine, bool contextCreated) {
    std::string error;
    try {
        return ModuleResponse{newState(request, engine, contextCreated), std::nullopt};
    } catch (const ModuleProblem& problem) {
        error = problem.message();
    } catch (const std::exception& other) {
        error = other.what();
    }
    return ModuleResponse{std::nullopt, text::prefixCharacters(error, kMaximumErrorCharacters)};
}

} // namespace zand::runner
