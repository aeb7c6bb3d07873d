// Decoding and validating the largest package the format allows, beside a bare
// nlohmann parse of the same bytes in the same run, so the figure is a ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "zand/ModulePackage.h"
#include "zand/ModuleProblem.h"
#include "../BenchRun.h"

using namespace zand;

namespace {

// A text of exactly `count` characters cycling through `pattern`'s characters
// (each given as one UTF-8 string).
std::string characters(std::size_t count, std::initializer_list<const char*> pattern) {
    std::string out;
    std::size_t i = 0;
    while (i < count)
        for (const char* c : pattern) {
            if (i++ == count)
                break;
            out += c;
        }
    return out;
}

std::string mixed(std::size_t count) {
    // Accented letters, an emoji and a combining sequence: the character counter
    // cannot take its ASCII shortcut on these.
    return characters(
        count, {"T", "e", "\u0301",           "m", "p", " ", "\u00E0", " ", "Z", "\u00FC", "r", "i", "c",
                "h", " ", "\xF0\x9F\x98\x80", " ", "{", "c", "o",      "u", "n", "t",      "}", " "});
}

// Every character a letter with a combining accent: as many bytes as the limits
// allow, and the counter must segment every one of them.
std::string combining(std::size_t count) {
    return characters(count, {"e\u0301", "a\u0300", "o\u0302"});
}

std::string maximalPackage(std::string (*text)(std::size_t), std::size_t stateValueBytes) {
    ModulePackage p;
    p.id = "zq.kyro." + std::string(92, 'm');
    p.name = text(80);
    p.version = "9999.9999.9999";
    p.author = text(100);
    p.summary = text(500);
    p.permissions = {"local.mqtt.read"};
    p.feeds = std::vector<ModuleFeed>{{"temperature", text(80)}};
    for (int i = 0; i < 64; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%02d", i);
        p.initialState[key] = std::string(stateValueBytes, 'v');
    }
    for (int i = 0; i < 12; ++i)
        p.settings.push_back({"setting" + std::to_string(i), text(80), text(200)});
    for (int i = 0; i < 20; ++i)
        p.actions.push_back({"action" + std::to_string(i), text(80)});
    for (int i = 0; i < 12; ++i)
        p.card.push_back({"card" + std::to_string(i), ModuleComponent::Kind::button, text(500), std::nullopt,
                          "action" + std::to_string(i)});
    for (int i = 0; i < 40; ++i)
        p.page.push_back({"page" + std::to_string(i), ModuleComponent::Kind::progress, text(500),
                          "k" + std::to_string(10 + i), std::nullopt});
    p.activity = text(100);
    const std::string line =
        "  if (action === 'refresh') { state.count = String(Number(state.count) + 1); }\n";
    while (p.script.size() + line.size() <= ModulePackage::maximumScriptBytes)
        p.script += line;
    p.script += std::string(ModulePackage::maximumScriptBytes - p.script.size(), ' ');

    // Fill the document to the byte limit with a key the reader ignores.
    json::Value doc = p.toJson();
    const std::size_t size = json::write(doc).size() + std::string(",\"padding\":\"\"").size();
    if (size > ModulePackage::maximumBytes) {
        std::fprintf(stderr, "package of %zu bytes is over the limit\n", size);
        std::abort();
    }
    doc["padding"] = std::string(ModulePackage::maximumBytes - size, 'p');
    std::string bytes = json::write(doc);
    if (bytes.size() != ModulePackage::maximumBytes)
        std::abort();
    (void)ModulePackage::decode(bytes); // throws if the package is not valid
    return bytes;
}

const std::string& package(bool adversarial = false) {
    static const std::string typical = maximalPackage(mixed, 490);
    static const std::string worst = maximalPackage(combining, 440);
    return adversarial ? worst : typical;
}

using Clock = std::chrono::steady_clock;

// The decode and the bare parse of the same bytes once each per iteration, in turns,
// so both see the same machine: the figure is the decode's time; "vs_bare_parse" is
// the median of the per-iteration ratios, "bare_parse_us" the parse's mean.
void pairedWithParse(benchmark::State& state, const std::string& bytes) {
    std::vector<double> ratios;
    double parseSeconds = 0;
    const auto parse = [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); };
    const auto decode = [&] { benchmark::DoNotOptimize(ModulePackage::decode(bytes)); };
    for (auto _ : state) {
        const bool parseFirst = ratios.size() % 2 == 0;
        const auto t0 = Clock::now();
        parseFirst ? parse() : decode();
        const auto t1 = Clock::now();
        parseFirst ? decode() : parse();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double ours = parseFirst ? second : first;
        const double reference = parseFirst ? first : second;
        state.SetIterationTime(ours);
        parseSeconds += reference;
        ratios.push_back(ours / reference);
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                     ratios.end());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["bare_parse_us"] = parseSeconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["vs_bare_parse"] = ratios[ratios.size() / 2];
}

void DecodeAndValidate(benchmark::State& state) {
    pairedWithParse(state, package());
}

void DecodeAndValidateCombining(benchmark::State& state) {
    pairedWithParse(state, package(true));
}

void ValidateOnly(benchmark::State& state) {
    const auto decoded = ModulePackage::decode(package());
    for (auto _ : state)
        decoded.validate();
}

void ValidateState(benchmark::State& state) {
    const auto decoded = ModulePackage::decode(package());
    for (auto _ : state)
        ModulePackage::validateState(decoded.initialState);
}

BENCHMARK(DecodeAndValidate)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeAndValidateCombining)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ValidateOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ValidateState)->Unit(benchmark::kMicrosecond);

// Prints the ratios that matter once the runs are done: the median of the repetitions
// when there are several, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto counter = run.counters.find("vs_bare_parse");
            if (counter == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians_.contains(name))
                singles_[name] = counter->second.value;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("typical texts", "DecodeAndValidate");
        ratio("combining texts", "DecodeAndValidateCombining");
    }

private:
    void ratio(const char* what, const std::string& name) const {
        const auto* from = medians_.contains(name) ? &medians_ : &singles_;
        if (auto it = from->find(name); it != from->end())
            std::printf("%s: decode and validate / bare parse = %.2f (target: at most 2.00)\n", what,
                        it->second);
    }

    std::map<std::string, double> singles_;
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    (void)package(false);
    (void)package(true);
    RatioReporter reporter;
    const int status = benchrun::run(reporter, argv[0]);
    benchmark::Shutdown();
    return status;
}
