#include "Plugins/InfoPlist.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace {

[[noreturn]] void fail(const QXmlStreamReader& xml) {
    QString reason = xml.hasError() ? xml.errorString() : QStringLiteral("unexpected content");
    // The reader's own texts may end a sentence already ("Start tag expected."): one
    // full stop ends ours.
    while (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char(' ')))
        reason.chop(1);
    throw zand::ModuleProblem(
        ("The property list Contents/Info.plist could not be read: " + reason + ".").toStdString());
}

// Skips one value element (the reader stands on its start), nested ones included.
void skipValue(QXmlStreamReader& xml) {
    xml.skipCurrentElement();
}

} // namespace

InfoPlist InfoPlist::parse(std::string_view bytes) {
    InfoPlist plist;
    QXmlStreamReader xml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // The document element must be <plist> holding one value.
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (xml.hasError() || xml.name() != QLatin1String("plist"))
        fail(xml);
    if (!xml.readNextStartElement())
        fail(xml);
    if (xml.name() != QLatin1String("dict")) {
        skipValue(xml);
    } else {
        plist.isDictionary = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("key"))
                fail(xml);
            const QString key = xml.readElementText();
            if (xml.hasError() || !xml.readNextStartElement())
                fail(xml);
            if (xml.name() == QLatin1String("string")) {
                const QString value = xml.readElementText();
                if (xml.hasError())
                    fail(xml);
                plist.strings.insert_or_assign(key.toStdString(), value.toStdString());
            } else {
                skipValue(xml);
            }
        }
    }
    // Nothing but the end of </plist> and of the document may follow.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            fail(xml);
    }
    if (xml.hasError())
        fail(xml);
    return plist;
}

} // namespace kyrozand
