// Receiving host-plugin messages: framing and decoding a stream of envelopes against
// a plain nlohmann parse of the same lines, and validating the largest snapshot a
// message line can carry. Run: build/bench/framing/bench_framing
//
// The program ends with the ratios of each framing figure to its reference, both
// measured in this run, so the figure holds on a busy machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "zand/PluginLines.h"
#include "zand/PluginSnapshot.h"
#include "../BenchRun.h"

using namespace zand;

namespace {

// Builds synthetic plugin messages in memory and times how zand handles them. Two streams, one of
// short envelopes and one of long snapshot lines, go through compare(), which hands whole lines to
// the reference parser and fixed-size chunks of the same bytes to a PluginLines. The near-limit
// snapshot is also validated directly, without framing. Results travel as benchmark counters:
// compare() sets them, SummaryReporter stores them by function name, and main looks them up after
// the run, so the strings in main must match the registered functions and counter names.
constexpr std::size_t kStreamBytes = 256 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024; // what one socket read typically delivers

// The parse result is dereferenced without a check, so the literal must stay a well-formed UUID.
const Uuid kSession = *Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// The messages of a working session: visibility changes, actions, bus traffic.
std::string smallEnvelopeStream() {
    std::string stream;
    // The size is tested before a message is added, so the stream ends on a whole message and may
    // pass kStreamBytes by part of that last one.
    for (std::uint64_t seq = 1; stream.size() < kStreamBytes; ++seq) {
        PluginMessage m("visibility", "com.example.notes", kSession, seq);
        // seq 1 carries an action, 2 a bus call, 3 visible = false and 6 visible = true: multiples
        // of three alternate between odd and even, so both visibility values occur.
        switch (seq % 3) {
        case 0:
            m.visible = seq % 2 == 0;
            break;
        case 1:
            m.action = "refresh";
            break;
        default:
            m.type = "bus";
            m.bus =
                PluginBusMessage(PluginBusMessage::Operation::invoke, kSession,
                                 PluginActionAddress("com.example.music", "play"), std::nullopt, std::nullopt,
                                 PluginValues{{"track", PluginValue::string("Song " + std::to_string(seq))}});
        }
        stream += m.encoded();
    }
    return stream;
}

// Counts user-perceived characters, not bytes. Even positions add one 2-byte code point, odd ones
// a letter plus a combining mark in 3 bytes, so accented(6) is 6 characters, 9 code points and 15
// bytes.
std::string accented(std::size_t characters) {
    std::string s;
    for (std::size_t i = 0; i < characters; ++i)
        s += i % 2 ? "e\xCC\x81" : "\xC3\xA9"; // decomposed and precomposed: the slow text paths
    return s;
}

// Everything but the id is fixed, so two calls with the same id give equal actions and different
// ids are enough to keep actions apart.
PluginAction action(const std::string& id) {
    return PluginAction(id, accented(6), true, std::string("play.fill"), accented(6));
}

// The most a snapshot can make validation do: every kind of content at its limits,
// texts that need grapheme segmentation, as much as one message line can carry.
PluginSnapshot worstCaseSnapshot(std::size_t lineBudget) {
    // The fixed content comes first and the diagrams last, because they are sized from what the
    // rest leaves over. Anything added to the snapshot belongs before the measuring below, or the
    // line budget no longer holds.
    PluginSnapshot s(accented(100), accented(100), accented(50), 50.0);
    for (int i = 0; i < 24; ++i)
        s.fields.emplace_back(accented(40), accented(20), "star");
    for (int i = 0; i < 12; ++i)
        s.actions.push_back(action("top" + std::to_string(i)));
    s.metrics = std::vector<PluginField>(8, PluginField(accented(40), accented(40)));
    s.sections = std::vector<PluginSection>(
        8, PluginSection(accented(40), accented(100), Bytes{std::string(512, 'p')}));
    s.media = PluginMedia(accented(60), accented(100));
    s.badge = accented(20);
    s.iconPNG = Bytes{std::string(1024, 'i')};
    s.volumeEndpoints.emplace();
    for (int i = 0; i < 8; ++i)
        s.volumeEndpoints->emplace_back("spk" + std::to_string(i), accented(30), true, 0.5, false, true, true,
                                        1e9);

    s.panels.emplace();
    PluginPanel cards("cards", accented(20));
    cards.cards.emplace();
    // Needs s.actions filled already. With 12 top-level actions each is repeated on 8 of the 96
    // cards; card 13, for instance, carries top1.
    for (int i = 0; i < 96; ++i) // each card repeats a top-level action: copies are compared in full
        cards.cards->emplace_back("c" + std::to_string(i), accented(8), accented(4), accented(4), accented(8),
                                  "gear", i % 2 == 0, std::vector<PluginAction>{s.actions[i % 12]});
    s.panels->push_back(cards);

    PluginPanel list("list", accented(20));
    std::vector<PluginCollectionItem> items;
    for (int i = 0; i < 96; ++i)
        items.emplace_back("i" + std::to_string(i), accented(8), accented(4), accented(8), accented(4), "doc",
                           Date{1e6 + i}, true, false, action("row" + std::to_string(i)));
    // The ids row0 to row95 and all0 to all3 differ from the top-level ones, so this panel brings
    // 100 further distinct actions instead of copies.
    list.collection = PluginCollection(PluginCollection::Layout::tasks, accented(40), accented(40),
                                       accented(40), std::move(items), std::nullopt, std::nullopt,
                                       {action("all0"), action("all1"), action("all2"), action("all3")});
    s.panels->push_back(list);

    PluginPanel forms("forms", accented(20));
    forms.forms.emplace();
    // Four forms of six inputs with 24 choices each make 576 choice texts. The index appended to
    // each choice keeps the texts within one input distinct, and the selected value is the last of
    // them.
    for (int f = 0; f < 4; ++f) {
        std::vector<PluginParameter> params;
        std::vector<PluginFormInput> inputs;
        for (int i = 0; i < 6; ++i) {
            const auto name = "p" + std::to_string(i);
            params.emplace_back(name, PluginParameter::Kind::string, true);
            std::vector<std::string> choices;
            for (int c = 0; c < 24; ++c)
                choices.push_back(accented(3) + std::to_string(c));
            inputs.emplace_back(name, accented(30), PluginFormInput::Style::choice,
                                PluginValue::string(choices.back()), choices);
        }
        forms.forms->emplace_back("f" + std::to_string(f), accented(40), "1",
                                  PluginRegisteredAction("a" + std::to_string(f), "Send",
                                                         PluginValueSchema(params), PluginValueSchema(),
                                                         PluginRegisteredAction::Effect::localChange, false,
                                                         30),
                                  std::move(inputs), true);
    }
    s.panels->push_back(forms);

    PluginPanel view("view", accented(20));
    PluginValues state;
    for (int i = 0; i < 64; ++i)
        state["k" + std::to_string(i)] = PluginValue::string(accented(20));
    std::vector<PluginViewEventDefinition> events;
    for (int i = 0; i < 16; ++i)
        events.emplace_back("e" + std::to_string(i),
                            PluginValueSchema({{"x", PluginParameter::Kind::number, true, 0.0, 1.0}}));
    view.customView =
        PluginCustomView("index.html", "r1", state, events, std::vector<std::string>{"covers"},
                         std::vector<PluginViewFrame>{PluginViewFrame("https://docs.example.com/"),
                                                      PluginViewFrame("http://127.0.0.1:8080/a.html")});
    s.panels->push_back(view);

    // Diagrams take whatever room is left in the line.
    PluginPanel drawing("drawing", accented(20));
    drawing.diagrams.emplace();
    for (int d = 0; d < 10; ++d)
        drawing.diagrams->emplace_back("d" + std::to_string(d), accented(30), 2400, 1600, accented(200),
                                       std::vector<PluginDiagramElement>{});
    // The panel goes in with its diagrams still empty, so that their fixed parts count towards the
    // size measured next. push_back copies it, and later changes to the local drawing would not
    // reach the snapshot.
    s.panels->push_back(drawing);
    const PluginDiagramElement element(PluginDiagramElement::Kind::text, 10, 10, 200, 40, "#AABBCC",
                                       "#112233", accented(12), 14.0, 4.0, 1.5);
    // Serialises the whole message again on each call, so it sees every change made to s; the
    // extra 1 is for the line's newline. The size holds for the plugin id "p", and a longer id
    // adds its extra bytes on top.
    const auto lineSize = [&] {
        return json::write(PluginMessage("snapshot", "p", kSession, 1, std::nullopt, s).toJson()).size() + 1;
    };
    // Must come before the subtraction below: the sizes are unsigned, and a budget smaller than
    // the base would wrap round to a huge element count.
    if (lineSize() > lineBudget) {
        std::fprintf(stderr, "the fixed content alone takes %zu bytes, over the line budget\n", lineSize());
        std::abort();
    }
    // Refers to the last panel, so the drawing panel has to stay last and no panel may be added
    // while this reference is in use.
    auto& diagrams = *s.panels->back().diagrams;
    const auto base = lineSize();
    // One trial element gives the cost in bytes of an element, and is removed again before the
    // real filling.
    diagrams[0].elements.push_back(element);
    const auto perElement = lineSize() - base;
    diagrams[0].elements.clear();
    // An estimate: with 10000 bytes left and 300 per element it gives 33. The commas between
    // elements are not in the measured cost, so the result can be slightly too high. The cap
    // stands for ten diagrams filled to their maximum.
    const auto count = std::min((lineBudget - base) / perElement, 10 * PluginDiagram::maximumElements);
    // Dealing the elements out in turn keeps the diagrams within one element of each other, so the
    // total cap also holds for each diagram. A count of 23 gives the first three diagrams 3
    // elements and the others 2.
    for (std::size_t i = 0; i < count; ++i)
        diagrams[i % 10].elements.push_back(element);
    // Takes elements back in the reverse of the order they were dealt, until the line fits. With a
    // count of 23 the first to go is in diagram 22 % 10 = 2, where the last one was put.
    for (std::size_t i = count; i > 0 && lineSize() > lineBudget; --i)
        diagrams[(i - 1) % 10].elements.pop_back();
    return s;
}

std::string snapshotStream(std::size_t lineBudget) {
    const auto line = PluginMessage("snapshot", "com.example.notes", kSession, 1, std::nullopt,
                                    worstCaseSnapshot(lineBudget))
                          .encoded();
    std::string stream;
    // Repeats one identical line and adds only whole copies: a 100 KiB line fits twice in 256 KiB.
    // A line longer than kStreamBytes would leave the stream empty.
    while (stream.size() + line.size() <= kStreamBytes)
        stream += line;
    return stream;
}

// The views point into the stream, which must outlive them and stay unchanged. Newlines are left
// out, and text after the last newline is not returned.
std::vector<std::string_view> linesOf(const std::string& stream) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = stream.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.emplace_back(stream.data() + start, nl - start);
    return lines;
}

using Clock = std::chrono::steady_clock;

// One pass of each per iteration, in alternating order, so both see the same machine:
// the figure is the framing pass (manual time); "vs_nlohmann" is the median of the
// per-iteration ratios of the framing pass to the plain parse of the same lines.
void compare(benchmark::State& state, const std::string& stream) {
    // Split before the clock starts, so the reference pays for parsing alone while the framing
    // pass has to find the line ends itself.
    const auto lines = linesOf(stream);
    PluginLines connection; // one connection that keeps receiving
    std::size_t messages = 0;
    std::vector<double> ratios;
    double referenceSeconds = 0;

    const auto parseAll = [&] {
        for (auto line : lines) {
            auto value = nlohmann::json::parse(line.begin(), line.end());
            benchmark::DoNotOptimize(value);
        }
    };
    const auto frameAll = [&] {
        // Chunks are cut without regard to line ends, so a message can be spread over several
        // calls. The last chunk may be shorter, since substr stops at the end of the stream.
        for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
            auto out = connection.append(std::string_view(stream).substr(at, kChunkBytes));
            messages += out.size();
            benchmark::DoNotOptimize(out);
        }
    };
    for (auto _ : state) {
        // ratios grows by one per iteration, so its size serves as the iteration number: the
        // reference goes first in even iterations and second in odd ones.
        const bool referenceFirst = ratios.size() % 2 == 0;
        const auto t0 = Clock::now();
        referenceFirst ? parseAll() : frameAll();
        const auto t1 = Clock::now();
        referenceFirst ? frameAll() : parseAll();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        // Undoes the swap, so the ratio is framing over reference whichever ran first: 2.4 ms
        // against 2.0 ms gives 1.2.
        const double ours = referenceFirst ? second : first;
        const double reference = referenceFirst ? first : second;
        state.SetIterationTime(ours);
        referenceSeconds += reference;
        ratios.push_back(ours / reference);
    }
    // Done after the loop because it reorders the ratios. It puts in place only the element at
    // size / 2, which for an even number is the upper of the two middle values: the third smallest
    // of four.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                     ratios.end());
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["messages"] = static_cast<double>(messages) / iterations;
    // A mean over the iterations, whereas vs_nlohmann is a median, so dividing the reported time
    // by this figure need not give the same ratio.
    state.counters["nlohmann_us"] = referenceSeconds / iterations * 1e6;
    state.counters["vs_nlohmann"] = ratios[ratios.size() / 2];
}

// Built on the first call and then kept, since the library may call a benchmark function several
// times while it settles the iteration count. compare() receives it before its timed loop starts.
const std::string& smallStream() {
    static const std::string s = smallEnvelopeStream();
    return s;
}

const std::string& largeStream() {
    // 128 KiB snapshot lines: as large as a snapshot message gets, with room for the header.
    static const std::string s = snapshotStream(128 * 1024);
    return s;
}

void BM_SmallEnvelopes(benchmark::State& state) {
    compare(state, smallStream());
}
void BM_SnapshotLines(benchmark::State& state) {
    compare(state, largeStream());
}

void BM_SnapshotValidate_WorstCase(benchmark::State& state) {
    const auto snapshot = worstCaseSnapshot(PluginLines::maximumBytes - 1024);
    snapshot.validate(); // the worst case is a snapshot that passes: nothing stops early
    for (auto _ : state)
        snapshot.validate();
    state.counters["lineBytes"] = static_cast<double>(
        PluginMessage("snapshot", "p", kSession, 1, std::nullopt, snapshot).encoded().size());
    state.counters["displayActions"] = static_cast<double>(snapshot.displayActions().size());
}

// UseManualTime goes with SetIterationTime in compare(); without it the reported time would cover
// the reference pass as well.
BENCHMARK(BM_SmallEnvelopes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotLines)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotValidate_WorstCase)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's figures for the summary at the
// end: the median when the runs were repeated, else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // The bare function name, without suffixes such as the manual-time marker in the
            // printed name, so main can look figures up by the plain identifier.
            const auto& name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Drops the other aggregates, such as mean and standard deviation, which would
            // otherwise be stored as if they were single runs.
            if (!median && run.run_type != Run::RT_Iteration)
                continue;
            auto& into = median ? medians_ : singles_;
            // Given in the unit the benchmark was registered with. Repeated single runs overwrite
            // one another, so the last one stays.
            into[name]["time"] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters)
                into[name][counter] = value.value;
        }
    }

    [[nodiscard]] std::optional<double> figure(const std::string& name, const std::string& what) const {
        // Medians are searched first. If the benchmark or the figure is missing there, the search
        // goes on to the single runs, and an empty result means neither has it.
        for (const auto* from : {&medians_, &singles_})
            if (auto it = from->find(name); it != from->end())
                if (auto f = it->second.find(what); f != it->second.end())
                    return f->second;
        return std::nullopt;
    }

private:
    std::map<std::string, std::map<std::string, double>> medians_, singles_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    const int status = benchrun::run(reporter, argv[0]);
    // A benchmark that did not run, for example because a filter left it out, has no figure and
    // its summary line is skipped.
    for (const auto& [name, what] : {std::pair{"BM_SmallEnvelopes", "small envelopes"},
                                     std::pair{"BM_SnapshotLines", "128 KiB snapshot lines"}})
        if (const auto ratio = reporter.figure(name, "vs_nlohmann"))
            std::printf(
                "%s: framing and decoding take %.2fx the time of a plain nlohmann parse (target: at most "
                "1.25x)\n",
                what, *ratio);
    // Printed as milliseconds without conversion, which relies on this benchmark being registered
    // with kMillisecond.
    if (const auto t = reporter.figure("BM_SnapshotValidate_WorstCase", "time"))
        std::printf("worst-case snapshot validation: %.3f ms (target: under 5 ms)\n", *t);
    benchmark::Shutdown();
    return status;
}
