#pragma once

// One process of the shortcuts tool, watched from the event loop: its output pipes and
// its exit come in through socket notifiers (the exit through a pidfd), so no thread
// waits for it however many run at once.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "Support/ChildProcess.h"

class QSocketNotifier;

namespace kyrozand {

// How one tool process ended.
struct ShortcutsProcessRun {
    enum class Ending {
        exited,         // `exitCode` is its exit status
        signalled,      // `exitCode` is the signal that ended it
        launchFailed,   // `launchError` says why; nothing ran
        outputTooLarge, // standard output passed its limit and the process was killed
    };
    Ending ending = Ending::exited;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError; // at most the error limit; the rest was read and dropped
    bool standardErrorCut = false;
    QString launchError;

    [[nodiscard]] bool succeeded() const { return ending == Ending::exited && exitCode == 0; }
};

class ShortcutsProcess final : public QObject {
    Q_OBJECT
public:
    enum class Output {
        captured,  // both pipes read to their ends; the process is killed if it is still
                   // running when this object goes away
        discarded, // a run: both streams on the null device, under a guard of its own
                   // (kyrozand-plugin-guard --run) that outlives this object and the
                   // program, and ends everything the run started when the run ends
    };
    static constexpr qsizetype outputLimit = 1024 * 1024;
    static constexpr qsizetype errorLimit = 64 * 1024;

    explicit ShortcutsProcess(Output output, QObject* parent = nullptr);
    ~ShortcutsProcess() override;

    // Starts `program` with argv [program, arguments…], standard input on the null
    // device and the program's environment. Returns at once; `finished` comes exactly
    // once, also after a failed launch (then on the next turn of the event loop).
    void start(const QString& program, const QStringList& arguments);

    // Ends the process with SIGKILL; `finished` follows. A run's guard is killed, and
    // with it (by the kernel, where it holds the run in a process-id namespace) every
    // process the run started.
    void kill();
    // Asks the process to end with SIGTERM; it may ignore it. A run's guard passes it on
    // to every process of the run and kills them all 2 s later.
    void terminate();

    // What holds a run's processes where the kernel refuses a process-id namespace: said
    // once a program run, in the log and by `containment()`.
    enum class Containment { unknown, pidNamespace, cgroup, session };
    [[nodiscard]] static Containment containment();

    [[nodiscard]] bool isRunning() const { return process_.valid(); }
    // The process's id while it runs (a run's: its guard's), until `finished`.
    [[nodiscard]] pid_t processId() const { return process_.valid() ? pid_ : 0; }

Q_SIGNALS:
    void finished(const kyrozand::ShortcutsProcessRun& run);

private:
    struct Stream;
    void drain(Stream& stream, bool untilEnd);
    void exited();
    void finish();

    void signalRun(int number);

    Output output_;
    ChildProcess::Fd process_; // pidfd until the child is reaped
    pid_t pid_ = 0;
    ChildProcess::Fd lifeline_; // a run's end of its guard's socket pair
    std::string cgroup_;        // a run's cgroup, where it is held by one
    QString program_;
    QSocketNotifier* exitNotifier_ = nullptr;
    std::unique_ptr<Stream> out_;
    std::unique_ptr<Stream> err_;
    ShortcutsProcessRun run_;
    bool tooLarge_ = false;
    bool finished_ = false;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::ShortcutsProcessRun)
