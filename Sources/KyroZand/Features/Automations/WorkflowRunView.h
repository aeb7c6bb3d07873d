#pragma once

// One run record drawn for the user: its state and a duration line that ticks once a
// second while the run goes, the current step's progress, and in the full form every
// step with its phase, detail and output values, then the run's closing detail. It
// reads no store and calls nothing; its caller hands it a new record to redraw.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "zand/PluginValue.h"
#include "zand/workflows/WorkflowTimeline.h"

class QTimer;
class QVBoxLayout;
class QLabel;

namespace kyrozand {

class WorkflowRunView final : public QWidget {
    Q_OBJECT
public:
    using Results = std::map<std::string, zand::PluginValues>;
    enum class Tone { mint, orange, secondary };

    WorkflowRunView(zand::WorkflowTimeline run, bool compact, Results results, QWidget* parent = nullptr);

    void setRun(zand::WorkflowTimeline run, Results results);
    [[nodiscard]] const zand::WorkflowTimeline& run() const { return run_; }
    [[nodiscard]] bool ticking() const;

    // Where the running duration reads its instant; tests fix it.
    static void setClock(std::function<zand::Date()> clock);

    // --- what the view shows, for any record ----------------------------------------
    [[nodiscard]] static QString symbol(const std::string& phase);
    [[nodiscard]] static Tone tone(const std::string& phase);
    [[nodiscard]] static QColor color(Tone tone);
    // "waitingReview" → "Waitingreview": first letter of each word upper, the rest lower.
    [[nodiscard]] static QString capitalised(const std::string& phase);
    // "2 steps finished · 1m 1s".
    [[nodiscard]] static QString durationLine(const zand::WorkflowTimeline& run, zand::Date now);
    [[nodiscard]] static bool showsRunDetail(const zand::WorkflowTimeline& run);
    // The "Result" excerpt, when the output "result" is a non-empty text.
    [[nodiscard]] static std::optional<QString> resultExcerpt(const zand::PluginValues& outputs);
    // The entries of "Result details": names without "result", ascending, as shown.
    [[nodiscard]] static std::vector<std::pair<QString, QString>>
    resultDetails(const zand::PluginValues& outputs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refreshDuration();

    zand::WorkflowTimeline run_;
    bool compact_;
    Results results_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* duration_ = nullptr;
    QTimer* ticker_ = nullptr;
};

} // namespace kyrozand
