#pragma once

// The day agenda in the open panel: the weekday and date of the displayed day with a
// way back to today and to the previous and next day, and below it the day's rows, or
// a quiet "No events", or an offer to use the desktop's calendars, or word that the
// calendar service did not answer with a way to ask again (never an empty day). A row opens its
// event when clicked and offers its meeting link in its context menu.

#include <QDate>
#include <QWidget>

#include <vector>

#include "Features/Calendar/AgendaEntry.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace kyrozand {

class CalendarManager;

class CalendarWidgetView final : public QWidget {
    Q_OBJECT
public:
    // `reading`: the day's first answer is awaited (nothing is shown yet); `unanswered`:
    // the calendar service did not answer in time, with a way to try again.
    enum class Content { rows, empty, prompt, reading, unanswered };

    explicit CalendarWidgetView(CalendarManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] Content content() const { return content_; }
    [[nodiscard]] const std::vector<AgendaEntry>& rows() const { return rows_; }
    [[nodiscard]] QList<QAbstractButton*> rowButtons() const;
    [[nodiscard]] QPushButton* todayButton() const { return today_; }
    [[nodiscard]] QAbstractButton* previousButton() const { return previous_; }
    [[nodiscard]] QAbstractButton* nextButton() const { return next_; }
    [[nodiscard]] QPushButton* promptButton() const { return promptButton_; }
    [[nodiscard]] QPushButton* tryAgainButton() const { return tryAgain_; }
    [[nodiscard]] QString unansweredText() const;
    [[nodiscard]] QString weekdayText() const;
    [[nodiscard]] QString dateText() const;
    // True while another day's content is fading in.
    [[nodiscard]] bool contentFading() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // Replaces the row views with those of the first rows (as many as there were).
    void fillRows();
    // Makes the views of the next `count` rows.
    void addRows(std::size_t count);
    void fadeInContent();

    CalendarManager& manager_;
    Content content_ = Content::empty;
    std::vector<AgendaEntry> rows_;
    zand::Date askedDate_;
    bool asked_ = false;
    QDate shownDay_;

    QLabel* weekday_ = nullptr;
    QLabel* date_ = nullptr;
    QPushButton* today_ = nullptr;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    // Row views are made this many at a time: more than an open card shows, and more
    // as the list is scrolled near its end.
    static constexpr std::size_t kRowsAtOnce = 24;
    std::size_t builtRows_ = 0;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* promptText_ = nullptr;
    QPushButton* promptButton_ = nullptr;
    QLabel* unansweredText_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QVariantAnimation* contentFade_ = nullptr;
};

} // namespace kyrozand
