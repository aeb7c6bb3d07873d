/*
 * Keeps the workflow library and the run history as two JSON array files in one directory. Loading
 * reads a file up to a size limit, decodes it and then checks the library or repairs the history.
 * The plain save methods encode each item and pass the texts to the encoded variants, which join
 * them into one array and hand it to write. Both variants keep to the reading limit before
 * anything is written, but differ in how: the library refuses what does not fit, while the history
 * gives up its oldest content.
 */
#include <stdexcept>
#include "zand/workflows/WorkflowFiles.h"

#include <set>

#include "zand/FileStore.h"
#include "zand/WriteTarget.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace fs = std::filesystem;

namespace {

// The whole file, or none when it does not exist.
std::optional<std::string> readBounded(const fs::path& path, std::uintmax_t limit, const char* tooLarge) {
    auto read = files::readBounded(path, limit);
    switch (read.status) {
    // Only a missing file counts as empty. A failed read throws, since taking it for empty would
    // let the next save overwrite contents that are still there.
    case files::ReadResult::Status::missing:
        return std::nullopt;
    case files::ReadResult::Status::tooLarge:
        throw ModuleProblem(tooLarge);
    case files::ReadResult::Status::failed:
        throw fs::filesystem_error("The file could not be read", path, read.error);
    case files::ReadResult::Status::loaded:
        break;
    }
    // The bytes are a member of a local, which a plain return would copy; the move avoids that for
    // a large file.
    return std::move(read.bytes);
}

// Used for both loading and saving, so the two cannot disagree about what is allowed. The limits
// are inclusive.
bool documentFitsStorage(const WorkflowDocument& d) {
    return d.schemaVersion == 1 &&
           text::hasAtMostCharacters(d.title, WorkflowDocument::maximumTitleCharacters) &&
           d.nodes.size() <= WorkflowDocument::maximumNodes &&
           d.edges.size() <= WorkflowDocument::maximumEdges;
}

bool idsAreUnique(const std::vector<WorkflowDocument>& documents) {
    std::set<Uuid> ids;
    for (const auto& d : documents)
        if (!ids.insert(d.id).second)
            return false;
    return true;
}

template <class T> std::vector<T> lastEntries(const std::vector<T>& list, std::size_t count) {
    // The comparison keeps the unsigned subtraction from wrapping. With a count of 5, a list of 7
    // skips 2 and a list of 3 skips none.
    const std::size_t skip = list.size() > count ? list.size() - count : 0;
    return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(skip), list.end());
}

} // namespace

std::vector<WorkflowDocument> WorkflowFiles::load() const {
    auto bytes = readBounded(directory_ / libraryName, maximumFileBytes, "Workflow storage is too large.");
    if (!bytes)
        return {};
    auto documents = json::decodeDocument<std::vector<WorkflowDocument>>(*bytes);
    // One bad entry refuses the whole library; no shortened list is returned that a later save
    // could write over the full one.
    if (documents.size() > maximumWorkflows || !idsAreUnique(documents))
        throw ModuleProblem("Invalid workflow library.");
    for (const auto& d : documents)
        if (!documentFitsStorage(d))
            throw ModuleProblem("Invalid stored workflow.");
    return documents;
}

void WorkflowFiles::save(const std::vector<WorkflowDocument>& documents) const {
    std::vector<std::string> texts;
    texts.reserve(documents.size());
    for (const auto& d : documents)
        texts.push_back(json::encodeDocument(d));
    // These pointers refer to strings in texts, so they are taken once it is complete, and it must
    // live until saveEncoded returns.
    std::vector<const std::string*> encoded;
    encoded.reserve(texts.size());
    for (const auto& text : texts)
        encoded.push_back(&text);
    saveEncoded(documents, encoded);
}

void WorkflowFiles::saveEncoded(const std::vector<WorkflowDocument>& documents,
                                const std::vector<const std::string*>& texts) const {
    // Only the counts are compared. The caller must see to it that each text encodes the document
    // at the same index, because the checks below look at the documents while the texts are what
    // gets written.
    if (texts.size() != documents.size())
        throw std::invalid_argument("every workflow needs its encoded text");
    if (documents.size() > maximumWorkflows || !idsAreUnique(documents))
        throw ModuleProblem("The workflow library is full.");
    // The rules that reading enforces per workflow apply here too, so one oversized
    // draft can never make the whole library unreadable at the next start.
    for (const auto& d : documents)
        if (!documentFitsStorage(d))
            throw ModuleProblem(
                "This workflow cannot be stored. Keep its title within 80 characters, its steps "
                "within 64 and its connections within 96.");
    // The array is the documents' texts joined, exactly as the writer would lay it out.
    std::size_t total = 2;
    for (const auto* text : texts)
        total += text->size() + 1;
    // The sum counts a comma after each text, one more than is written. Texts of 10 and 20 bytes
    // give 2 + 11 + 21 = 34, less 1 makes 33; an empty library is the 2 bytes "[]".
    if (total - (texts.empty() ? 0 : 1) > maximumFileBytes)
        throw ModuleProblem("Workflow storage is too large.");
    std::string bytes;
    bytes.reserve(total);
    bytes += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            bytes += ',';
        bytes += *texts[i];
    }
    bytes += ']';
    write(bytes, libraryName);
}

std::vector<WorkflowTimeline> WorkflowFiles::history(bool* repaired) const {
    // Tells the caller that the returned runs differ from the file. Nothing is written here, so
    // keeping the repair takes a save.
    if (repaired != nullptr)
        *repaired = false;
    auto bytes = readBounded(directory_ / historyName, maximumFileBytes, "History is too large.");
    if (!bytes)
        return {};
    const auto stored = json::decodeDocument<std::vector<WorkflowTimeline>>(*bytes);
    auto runs = lastEntries(stored, maximumRuns);
    if (repaired != nullptr && runs.size() != stored.size())
        *repaired = true;
    for (auto& run : runs) {
        // A run read back as running has no runner behind it any more, so it is closed as
        // interrupted. Runs in another phase are returned unchanged.
        if (run.phase != workflow_phase::running)
            continue;
        if (repaired != nullptr)
            *repaired = true;
        // Read once per run, so the run and its open steps get the same end time.
        const Date now = clock_();
        run.phase = workflow_phase::interrupted;
        run.endedAt = now;
        run.detail = restartSentence;
        for (auto& step : run.steps)
            if (workflow_phase::isLive(step.phase)) {
                step.phase = workflow_phase::interrupted;
                step.detail = restartSentence;
                step.endedAt = now;
            }
    }
    return runs;
}

void WorkflowFiles::saveHistory(const std::vector<WorkflowTimeline>& all) const {
    // Skips the runs beyond the limit before encoding, as their texts would be thrown away.
    const std::size_t first = all.size() > maximumRuns ? all.size() - maximumRuns : 0;
    std::vector<std::string> texts;
    texts.reserve(all.size() - first);
    std::vector<EncodedRun> runs;
    runs.reserve(all.size() - first);
    for (std::size_t i = first; i < all.size(); ++i)
        texts.push_back(json::encodeDocument(all[i]));
    // Texts start at the first kept run: when 20 runs are skipped, run 20 pairs with text 0.
    for (std::size_t i = first; i < all.size(); ++i)
        runs.push_back({&all[i], &texts[i - first]});
    saveEncodedHistory(runs);
}

void WorkflowFiles::saveEncodedHistory(const std::vector<EncodedRun>& all) const {
    // Applied again because callers may come here directly. The newest runs are at the end of the
    // list, so the front is cut.
    const std::size_t first = all.size() > maximumRuns ? all.size() - maximumRuns : 0;
    const std::size_t n = all.size() - first;
    // The array is the runs' texts joined, exactly as the writer would lay it out.
    std::vector<const std::string*> encoded(n);
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        encoded[i] = all[first + i].text;
        total += encoded[i]->size();
    }
    auto arraySize = [](std::uintmax_t entries, std::size_t count) {
        // Two brackets and one comma between entries: three texts of 30 bytes in total need 30 + 2
        // + 2 = 34, and no entries need 2.
        return entries + 2 + (count > 0 ? count - 1 : 0);
    };
    // A history is only worth writing when it can be read back: a hundred long runs
    // can pass the reading limit, which would put the automations into recovery at
    // the next start. So the oldest runs give up their step details first; only when
    // that cannot be enough do whole oldest runs go. The newest runs stay complete.
    std::size_t dropped = 0;
    std::vector<std::string> bare;
    if (arraySize(total, n) > maximumFileBytes) {
        // Sized in full before use, because encoded later points into these strings and growing
        // the vector would move them.
        bare.resize(n);
        std::uintmax_t bareTotal = 0;
        for (std::size_t i = 0; i < n; ++i) {
            WorkflowTimeline trimmed = *all[first + i].run;
            for (auto& step : trimmed.steps)
                step.detail.reset();
            bare[i] = json::encodeDocument(trimmed);
            bareTotal += bare[i].size();
        }
        // Drops a run only while the array would be too large even with no step details at all.
        // With a limit of 100 and three bare texts of 40, 124 is too much; dropping one leaves 83.
        // Both totals shrink together so that the next loop starts from the right sum.
        while (dropped < n && arraySize(bareTotal, n - dropped) > maximumFileBytes) {
            bareTotal -= bare[dropped].size();
            total -= encoded[dropped]->size();
            ++dropped;
        }
        // Swaps in bare texts from the oldest kept run onwards and stops as soon as the array
        // fits. If the two runs left have full texts of 60 and 45, 108 is over 100; trimming the
        // first to 40 gives 88, and the second keeps its details.
        for (std::size_t i = dropped; i < n && arraySize(total, n - dropped) > maximumFileBytes; ++i) {
            total -= encoded[i]->size() - bare[i].size();
            encoded[i] = &bare[i];
        }
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(arraySize(total, n - dropped)));
    bytes += '[';
    for (std::size_t i = dropped; i < n; ++i) {
        if (i > dropped)
            bytes += ',';
        bytes += *encoded[i];
    }
    bytes += ']';
    write(bytes, historyName, files::Durability::replaced);
}

void WorkflowFiles::write(const std::string& bytes, const char* name, files::Durability durability) const {
    // A file that is a link (a dotfile set-up) stays one: its target gets the contents.
    const files::WriteTarget target = files::writeTarget(directory_ / name);
    // An empty path means the target was refused; this throws before anything is written, with the
    // refusal as the message.
    if (target.path.empty())
        throw fs::filesystem_error(target.refusal, directory_ / name,
                                   std::make_error_code(std::errc::operation_not_permitted));
    // Mode 0600 lets only the file's owner read and write it. A returned failure becomes an
    // exception, so a caller that gets past this call knows no error was reported.
    if (auto failure = files::writeAtomically(target.path, bytes, 0600, durability))
        throw fs::filesystem_error(failure->describe(), failure->path, failure->error);
}

} // namespace zand
