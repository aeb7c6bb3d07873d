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

QString NotesItem::firstLinePreview() const {
    // Walks the lines without splitting the whole text: a long note costs only as
    // much as its leading blank lines.
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = length;
        qsizetype first = start;
        qsizetype last = end;
        while (first < last && isBlank(text.at(first)))
            ++first;
        while (last > first && isBlank(text.at(last - 1)))
            --last;
        if (last > first)
            return text.mid(first, last - first);
        start = end + 1;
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
