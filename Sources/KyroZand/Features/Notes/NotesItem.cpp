#include "Features/Notes/NotesItem.h"

namespace kyrozand {

namespace {

// The blanks a title line is trimmed of: the Unicode space separators and the tab.
// Carriage returns and other controls are kept, as they are part of the line.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Whole seconds in UTC only: a fraction of a second or any other form fails.
zand::Date requiredDate(const zand::json::ObjectReader& reader, std::string_view key) {
    const std::string text = reader.required<std::string>(key);
    const auto date = zand::Date::fromIso8601(text);
    if (!date)
        throw zand::json::DecodeError("The data couldn’t be read because “" + text +
                                      "” is not a date in the form 2001-01-01T00:00:00Z (at " +
                                      std::string(key) + ")");
    return *date;
}

} // namespace

QString NotesItem::firstLinePreview(qsizetype longest) const {
    // Walks the lines without splitting the whole text: a long note costs only as
    // much as its leading blank lines, and a long title line only as much as is taken.
    const qsizetype length = text.size();
    for (qsizetype start = 0; start < length;) {
        qsizetype first = start;
        while (first < length && text.at(first) != QLatin1Char('\n') && isBlank(text.at(first)))
            ++first;
        if (first == length || text.at(first) == QLatin1Char('\n')) {
            start = first + 1;
            continue;
        }
        const qsizetype reach = length - first > longest ? first + longest : length;
        const qsizetype lineEnd = QStringView(text).sliced(first, reach - first).indexOf(QLatin1Char('\n'));
        qsizetype last = lineEnd < 0 ? reach : first + lineEnd;
        while (last > first && isBlank(text.at(last - 1)))
            --last;
        return text.mid(first, last - first);
    }
    return QStringLiteral("New Note");
}

NotesItem NotesItem::fromJson(const zand::json::Value& value) {
    const zand::json::ObjectReader reader(value);
    NotesItem item;
    item.createdAt = requiredDate(reader, "createdAt");
    item.id = reader.required<zand::Uuid>("id");
    item.text = QString::fromStdString(reader.required<std::string>("text"));
    item.updatedAt = requiredDate(reader, "updatedAt");
    return item;
}

zand::json::Value NotesItem::toJson() const {
    zand::json::Value object = zand::json::object();
    object["createdAt"] = createdAt.iso8601();
    object["id"] = id.text();
    object["text"] = text.toStdString();
    object["updatedAt"] = updatedAt.iso8601();
    return object;
}

} // namespace kyrozand
