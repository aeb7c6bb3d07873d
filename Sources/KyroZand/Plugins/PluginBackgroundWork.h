#pragma once

// Bundle work off the main thread: inspection, copying and hashing read up to 128 MiB
// from disks that may be slow or stuck, and the panel must never freeze on them. Each
// piece of work runs on a worker thread under a time limit; its result comes back on
// the main thread exactly once. When the limit passes first, the caller hears "Cannot
// read plugin bundle.", the work is told to stop, and a result that still arrives is
// dropped (after `discard` has undone what it left on disk).

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "zand/ModuleProblem.h"

namespace kyrozand {

// The work's value, or the sentence of its failure.
template <class T> using PluginOutcome = std::variant<T, QString>;

class PluginBackgroundWork final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultLimit{30'000};

    explicit PluginBackgroundWork(QObject* parent = nullptr);
    // Tells running work to stop and waits for it; nothing is reported afterwards.
    ~PluginBackgroundWork() override;

    std::chrono::milliseconds limit = defaultLimit;

    template <class T>
    void run(std::function<T(const std::atomic<bool>& cancelled)> work,
             std::function<void(PluginOutcome<T>)> done, std::function<void(T&)> discard = {}) {
        auto job = std::make_shared<Job>();
        remember(job);
        auto finish = std::make_shared<std::function<void(PluginOutcome<T>)>>(std::move(done));
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [job, finish, timer] {
            timer->deleteLater();
            if (job->reported)
                return;
            job->reported = true;
            job->cancelled.store(true);
            (*finish)(PluginOutcome<T>(QString::fromLatin1(timedOut)));
        });
        timer->start(limit);
        pool_.start(
            [this, job, finish, timer, work = std::move(work), discard = std::move(discard)]() mutable {
                auto outcome = std::make_shared<PluginOutcome<T>>(QString());
                try {
                    *outcome = work(job->cancelled);
                } catch (const zand::ModuleProblem& e) {
                    *outcome = QString::fromStdString(e.message());
                } catch (const std::exception& e) {
                    *outcome = QString::fromUtf8(e.what());
                }
                QMetaObject::invokeMethod(
                    this,
                    [job, finish, timer, outcome, discard = std::move(discard)]() mutable {
                        if (job->reported) {
                            if (discard && std::holds_alternative<T>(*outcome))
                                discard(std::get<T>(*outcome));
                            return;
                        }
                        job->reported = true;
                        timer->stop();
                        timer->deleteLater();
                        (*finish)(std::move(*outcome));
                    },
                    Qt::QueuedConnection);
            });
    }

private:
    static constexpr const char* timedOut = "Cannot read plugin bundle.";

    struct Job {
        std::atomic<bool> cancelled{false};
        bool reported = false; // main thread only
    };

    void remember(const std::shared_ptr<Job>& job);

    std::vector<std::weak_ptr<Job>> jobs_;
    QThreadPool pool_;
};

} // namespace kyrozand
