#pragma once

// What a child of ours writes to its standard error, kept where the user can find it
// after a crash: a private file under "$XDG_STATE_HOME/KyroZand/logs/" (0600, in a 0700
// folder). A thread drains the pipe the child writes into, so a child that floods its
// standard error never blocks on it; the file keeps the last 64 KiB, moving its older
// part to "<name>.1" as it passes that size.

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Support/ChildProcess.h"

namespace kyrozand {

class ChildOutputLog {
public:
    static constexpr std::uint64_t keptBytes = 64 * 1024;

    // "$XDG_STATE_HOME/KyroZand/logs" (default "~/.local/state/KyroZand/logs").
    [[nodiscard]] static QString folder();
    // "plugin-<id>.log" there; absent for an id that could not name a file.
    [[nodiscard]] static std::optional<QString> pluginFile(const std::string& id);
    // "runner.log" there: every module run's runner.
    [[nodiscard]] static QString runnerFile();
    // The path as a person reads it: the home folder written as "~".
    [[nodiscard]] static QString shown(const QString& path);

    // Makes the pipe and starts draining it into `path`. Hand `childEnd()` to the child as
    // its standard error, then `closeChildEnd()`: the drain ends when every holder of that
    // end has closed it. Absent when no pipe could be made.
    [[nodiscard]] static std::unique_ptr<ChildOutputLog> start(const QString& path);

    // A log still draining goes on by itself.
    ~ChildOutputLog();
    ChildOutputLog(const ChildOutputLog&) = delete;
    ChildOutputLog& operator=(const ChildOutputLog&) = delete;

    [[nodiscard]] int childEnd() const { return childEnd_.get(); }
    void closeChildEnd() { childEnd_.reset(); }
    // Waits at most `limit` until the child's end is closed everywhere and all it wrote
    // is in the file; true when that happened.
    bool waitForEnd(std::chrono::milliseconds limit);
    // Bytes drained so far.
    [[nodiscard]] std::uint64_t bytes() const;
    // Ends the drain without waiting for every holder of the child's end: what the pipe
    // holds now still goes into the file, then the pipe is closed. For a child whose
    // group is gone, so that nothing it left behind keeps a thread of ours.
    void finish();

    // Appends `bytes` to `path`, keeping the last `keptBytes` as described above. False
    // when the folder or the file is not ours to write.
    static bool append(const QString& path, std::string_view bytes);

private:
    struct State;
    ChildOutputLog(ChildProcess::Fd childEnd, std::shared_ptr<State> state);

    ChildProcess::Fd childEnd_;
    std::shared_ptr<State> state_;
    std::thread drain_;
};

} // namespace kyrozand
