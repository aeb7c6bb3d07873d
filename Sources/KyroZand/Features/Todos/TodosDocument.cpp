/*
 * Writes the active and archived to-dos as formatted JSON text by appending directly to one
 * string. encode lays out the outer object, appendList each array and appendItem each record, with
 * dates going through appendIso8601. The indentation, the separators and the order of the keys are
 * spelled out in the string pieces, so a new field has to be inserted at its alphabetical place by
 * hand.
 */
#include "Features/Todos/TodosDocument.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "zand/JsonString.h"

namespace kyrozand::TodosDocument {

namespace {

// Digits are produced last first into the buffer and copied out backwards. Zeros pad the digits
// alone and the sign comes on top: 7 at width 2 gives "07", and -5 at width 4 gives "-0005".
void appendDigits(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    int length = 0;
    const bool negative = value < 0;
    // Negating as unsigned is defined for the smallest 64-bit value too, whose positive
    // counterpart does not fit in a signed one.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (length < width)
        buffer[length++] = '0';
    if (negative)
        out.push_back('-');
    while (length > 0)
        out.push_back(buffer[--length]);
}

void appendItem(std::string& out, const TodoItem& item) {
    out += "    {\n";
    // A to-do without a completion date has no such key at all, rather than a null. It comes first
    // because the keys are in alphabetical order.
    if (item.completedAt) {
        out += "      \"completedAt\" : \"";
        appendIso8601(out, *item.completedAt);
        out += "\",\n";
    }
    out += "      \"createdAt\" : \"";
    appendIso8601(out, item.createdAt);
    out += "\",\n      \"done\" : ";
    out += item.done ? "true" : "false";
    out += ",\n      \"favorite\" : ";
    out += item.favorite ? "true" : "false";
    out += ",\n      \"id\" : \"";
    out += item.id.text();
    out += "\",\n      \"title\" : ";
    // The writer's own escaping, so the bytes match it exactly, straight from UTF-16:
    // a UTF-8 copy and a JSON value of every title first cost more than the write.
    zand::json::appendString(
        out, std::u16string_view(QStringView(item.title).utf16(), static_cast<std::size_t>(item.title.size())));
    out += "\n    }";
}

void appendList(std::string& out, const char* key, const std::vector<TodoItem>& items) {
    out += "  \"";
    out += key;
    out += "\" : ";
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ",\n";
        appendItem(out, items[i]);
    }
    out += "\n  ]";
}

} // namespace

void appendIso8601(std::string& out, zand::Date date) {
    // Floor, not a cast, so times before 1970 also round down: -0.5 becomes -1, which is 23:59:59
    // on 1969-12-31.
    const auto seconds = static_cast<std::int64_t>(std::floor(date.unixSeconds()));
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a negative time leaves a negative rest. For -1 second,
    // day 0 and rest -1 become day -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    // Years are counted from 1 March, which puts the leap day at the end, in eras of 400 years or
    // 146097 days. Day 0 gives z = 719468, era 4, day of era 135080, year of era 369 and day of
    // year 306; that is month index 10, so 1 January, and 369 + 1600 + 1 = 1970.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Month index 0 is March, so 10 and 11 are January and February; these belong to the next
    // calendar year, hence the 1 added below.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    appendDigits(out, year, 4);
    out.push_back('-');
    appendDigits(out, month, 2);
    out.push_back('-');
    appendDigits(out, day, 2);
    out.push_back('T');
    appendDigits(out, rest / 3600, 2);
    out.push_back(':');
    appendDigits(out, rest / 60 % 60, 2);
    out.push_back(':');
    appendDigits(out, rest % 60, 2);
    out.push_back('Z');
}

std::string encode(const std::vector<TodoItem>& active, const std::vector<TodoItem>& archived) {
    std::string out;
    encode(active, archived, out);
    return out;
}

void encode(const std::vector<TodoItem>& active, const std::vector<TodoItem>& archived, std::string& out) {
    out.clear();
    // An estimate to avoid regrowing, not a limit: longer records still fit because the string
    // grows as needed.
    out.reserve((active.size() + archived.size()) * 220 + 64);
    out += "{\n";
    appendList(out, "active", active);
    out += ",\n";
    appendList(out, "archived", archived);
    out += "\n}";
}

} // namespace kyrozand::TodosDocument
