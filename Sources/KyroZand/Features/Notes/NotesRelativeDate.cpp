#include "Features/Notes/NotesRelativeDate.h"

#include "Support/LocaleDates.h"

namespace kyrozand::NotesRelativeDate {

QString string(const zand::Date& date) {
    return string(date, zand::Date::now());
}

QString string(const zand::Date& date, const zand::Date& now) {
    return LocaleDates::shortAgo(now.secondsSinceReference - date.secondsSinceReference);
}

} // namespace kyrozand::NotesRelativeDate
