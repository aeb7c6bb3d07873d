#pragma once

// Beside the closed notch: the timed agenda row of today that is under way or begins
// within 45 minutes, as a coloured bar, its start time (or "Now") and its title. It
// redraws when the calendar or the plugins' agendas change and once a minute (the
// calendar manager ticks while a wing exists); with nothing due it hides itself and takes no room.

#include <QWidget>

#include <optional>

#include "Features/Calendar/AgendaEntry.h"

namespace kyrozand {

class CalendarManager;

class CalendarNextEventWing final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLeadSeconds = 2700;

    CalendarNextEventWing(CalendarManager& manager, double titleMaxWidth, QWidget* parent = nullptr);
    ~CalendarNextEventWing() override;

    // The first timed row that has not ended.
    [[nodiscard]] static std::optional<AgendaEntry> choose(const std::vector<AgendaEntry>& agenda,
                                                           zand::Date now);
    // Whether the row is shown now: it began, or begins in less than 45 minutes.
    [[nodiscard]] static bool isDue(const AgendaEntry& row, zand::Date now);

    // What is shown: the row, and the time text ("Now" or the start time).
    [[nodiscard]] const std::optional<AgendaEntry>& shownRow() const { return row_; }
    [[nodiscard]] QString timeText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

public Q_SLOTS:
    void reconsider();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] double titleWidth() const;

    CalendarManager& manager_;
    double titleMaxWidth_;
    std::optional<AgendaEntry> row_;
    zand::Date now_;
};

} // namespace kyrozand
