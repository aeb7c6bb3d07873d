#pragma once

// One module run in the main program: the request goes to a fresh runner process,
// its answer comes back under a size limit and a wall-clock limit, and every outcome
// becomes either the module's new state or one error.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <QObject>
#include <QString>

#include "zand/ModuleRecords.h"

namespace kyrozand {

// A run that was cancelled, by the store or by the output limit. The store drops it.
class ModuleRunCancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "The module run was cancelled."; }
};

// What one run ended with.
class ModuleRunOutcome {
public:
    ModuleRunOutcome(); // a cancelled run
    explicit ModuleRunOutcome(zand::ModuleTextMap state);
    explicit ModuleRunOutcome(std::exception_ptr failure);

    [[nodiscard]] bool succeeded() const { return std::holds_alternative<zand::ModuleTextMap>(value_); }
    [[nodiscard]] bool cancelled() const;

    // The new state, or the failure thrown: a `zand::ModuleProblem` (its sentence is
    // for the user), `ModuleRunCancelled`, or another exception shown by its
    // description (an encoding failure of the request, a failed read).
    [[nodiscard]] const zand::ModuleTextMap& state() const;

    // The sentence or description to show; empty after success and cancellation.
    [[nodiscard]] std::string errorText() const;

private:
    std::variant<zand::ModuleTextMap, std::exception_ptr> value_;
};

struct ModuleExecutionShared; // what a job shares with its worker

// A job runs once and is not reused. Its blocking work happens on a worker thread;
// the outcome arrives through `finished` on the job's own thread.
class ModuleExecution final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t maximumRequestBytes = 458'752;
    static constexpr std::size_t maximumOutputBytes = 65'536;
    static constexpr std::size_t readBytes = 8'192;
    static constexpr std::chrono::milliseconds standardTimeout{3000};

    // `executable` is the runner program; `timeout` counts from its launch.
    explicit ModuleExecution(QString executable, std::chrono::milliseconds timeout = standardTimeout,
                             QObject* parent = nullptr);
    // A run still going is killed and its outcome dropped.
    ~ModuleExecution() override;

    // The runner installed beside the running program:
    // <folder of the executable>/../libexec/kyrozand/ZandModuleRunner.
    [[nodiscard]] static QString installedRunnerPath();

    // Starts the run and returns at once. Only the first call of a job runs. With
    // `package` (it gives the request's whole package, or throws), the package is
    // taken from there, on the run's own thread, and the request's may leave out what
    // the store does not keep in memory.
    void run(zand::ModuleRequest request, std::function<zand::ModulePackage()> package = {});

    // Marks the job cancelled and kills its runner if one is running. Never blocks.
    void cancel();

Q_SIGNALS:
    void finished(const kyrozand::ModuleRunOutcome& outcome);

private:
    std::shared_ptr<ModuleExecutionShared> shared_;
    QString executable_;
    std::chrono::milliseconds timeout_;
    bool started_ = false;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::ModuleRunOutcome)
