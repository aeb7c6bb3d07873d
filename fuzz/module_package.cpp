// Package files come from anywhere the user found them. Whatever the bytes, decoding
// ends in a package or a sentence; a package that passed survives its own JSON form
// unchanged and passes again; the helpers that run on accepted packages never fail.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zand/ModulePackage.h"
#include "zand/ModuleProblem.h"
#include "zand/ModuleRecords.h"
#include "zand/Text.h"

using namespace zand;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void exerciseAccepted(const ModulePackage& package) {
    const auto again = ModulePackage::fromJson(json::parse(json::encodeDocument(package)));
    check(again == package);
    try {
        again.validate();
        ModulePackage::validateState(package.defaultSettings());
    } catch (const ModuleProblem&) {
        // Settings defaults are at most 200 characters under key-rule ids, 12 of them:
        // always a valid configuration, so neither may fail here.
        std::abort();
    }

    const InstalledModule installed(package);
    check(InstalledModule::fromJson(json::parse(json::encodeDocument(installed))) == installed);

    for (const auto* view : {&package.card, &package.page})
        for (const auto& component : *view)
            check(text::hasAtMostCharacters(
                ModulePackage::text(component.text, package.initialState, installed.configuration),
                ModulePackage::maximumFilledTextCharacters));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        exerciseAccepted(ModulePackage::decode(bytes));
    } catch (const ModuleProblem& problem) {
        check(!problem.message().empty());
    }

    // The same bytes as a template, and as the runner's answer that the host reads.
    const ModuleTextMap state{{"name", "Ada"}, {"empty", ""}};
    check(text::hasAtMostCharacters(ModulePackage::text(bytes, state, {{"count", "3"}}),
                                    ModulePackage::maximumFilledTextCharacters));
    try {
        const auto response = json::decodeDocument<ModuleResponse>(bytes);
        if (response.state) {
            try {
                ModulePackage::validateState(*response.state);
            } catch (const ModuleProblem&) {
            }
        }
    } catch (const json::DecodeError&) {
    }
    return 0;
}
