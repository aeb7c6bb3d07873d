#pragma once

// The log lines about a plugin's refused lines and connections. The screen keeps a
// short fixed sentence; the log names the rule that was broken and the field, so the
// plugin's author knows what to mend. One line whatever the plugin put in the texts it
// quotes.

#include <QDebug>
#include <QString>

#include <string>

namespace kyrozand::PluginLog {

// `text` fit for one line of a terminal or the journal: every control character, every
// format character (the bidirectional overrides and isolates among them, which would
// show the rest of the line reversed), line and paragraph separators and lone
// surrogates become "?".
inline QString sanitized(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // By code point: the format characters include the tags beyond the first plane.
        char32_t code = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(unit, text[++i]);
        // A lone half of a pair is no character at all.
        switch (unit.isSurrogate() && code == unit.unicode() ? QChar::Other_Surrogate
                                                             : QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            out += QLatin1Char('?');
            break;
        default:
            if (QChar::requiresSurrogates(code)) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(static_cast<char16_t>(code));
            }
        }
    }
    return out;
}

// "KyroZand: plugin <id> <what> (rule: <rule>; field: <field>)" and, when a sentence is
// given, ": <sentence>"; an empty field is written "none". Long texts are cut.
inline void refusal(const std::string& id, const QString& what, const std::string& rule,
                    const std::string& field, const QString& sentence = {}) {
    QString line = QStringLiteral("KyroZand: plugin %1 %2 (rule: %3; field: %4)")
                       .arg(QString::fromStdString(id), what, QString::fromStdString(rule).left(300),
                            field.empty() ? QStringLiteral("none") : QString::fromStdString(field).left(200));
    if (!sentence.isEmpty())
        line += QStringLiteral(": ") + sentence;
    qWarning().noquote() << sanitized(line);
}

} // namespace kyrozand::PluginLog
