#pragma once

// One process of the shortcuts tool, watched from the event loop: its output pipes and
// its exit come in through socket notifiers (the exit through a pidfd), so no thread
// waits for it however many run at once.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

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
        discarded, // both streams on the null device, in a session of its own: it outlives
                   // this object and the program
    };
    static constexpr qsizetype outputLimit = 1024 * 1024;
    static constexpr qsizetype errorLimit = 64 * 1024;

    explicit ShortcutsProcess(Output output, QObject* parent = nullptr);
    ~ShortcutsProcess() override;

    // Starts `program` with argv [program, arguments…], standard input on the null
    // device and the program's environment. Returns at once; `finished` comes exactly
    // once, also after a failed launch (then on the next turn of the event loop).
    void start(const QString& program, const QStringList& arguments);

    // Ends the process with SIGKILL; `finished` follows. A run (its output discarded)
    // leads a session and process group of its own: the signal goes to the whole group,
    // so what the run started there ends with it.
    void kill();
    // Asks the process (a run: its whole process group) to end with SIGTERM; it may
    // ignore it. A run that ends after this takes what is left of its group with it.
    void terminate();

    [[nodiscard]] bool isRunning() const { return process_.valid(); }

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
    bool terminating_ = false;
    QSocketNotifier* exitNotifier_ = nullptr;
    std::unique_ptr<Stream> out_;
    std::unique_ptr<Stream> err_;
    ShortcutsProcessRun run_;
    bool tooLarge_ = false;
    bool finished_ = false;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::ShortcutsProcessRun)
