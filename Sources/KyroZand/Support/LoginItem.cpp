#include "Support/LoginItem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/ProgramIdentity.h"

namespace kyrozand {

namespace {
// A desktop entry is a small text file; anything larger is not ours.
constexpr qint64 kEntrySizeLimit = 64 * 1024;
} // namespace

LoginItem& LoginItem::shared() {
    static LoginItem item(AppPaths::autostartFile(), QCoreApplication::applicationFilePath(),
                          ProgramIdentity::autostartIcon());
    return item;
}

LoginItem::LoginItem(QString entryPath, QString executablePath, QString icon)
    : entryPath_(std::move(entryPath)), executablePath_(std::move(executablePath)), icon_(std::move(icon)) {}

QString LoginItem::execLine(const QString& executable) {
    // Quoted as one argument: inside the quotes ", `, $ and \ take a backslash, and the
    // value itself doubles every backslash; % is the field-code escape. A tab, which no
    // value may hold as it is, is the value's own escape \t.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1String("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QLatin1String("%%");
        else if (c == QLatin1Char('\t'))
            quoted += QLatin1String("\\t");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool LoginItem::isEnabled() const {
    const auto result = AtomicFile::read(entryPath_, kEntrySizeLimit);
    if (result.status != AtomicFile::ReadResult::Status::Read)
        return false;
    // An entry the desktop is told to ignore does not start anything.
    bool inMainGroup = false;
    for (const QByteArray& raw : result.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

std::optional<QString> LoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        if (::unlink(QFile::encodeName(entryPath_).constData()) != 0 && errno != ENOENT)
            return QStringLiteral("The autostart entry %1 could not be removed: %2")
                .arg(entryPath_, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const auto breaksLine = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0;
        });
    };
    if (breaksLine(executablePath_))
        return QStringLiteral("The program's path holds a line break and cannot be started at login.");
    // Desktops built on GLib look the program up by its Exec path with the field-code
    // escape "%%" still in it, find nothing and never start the entry.
    if (executablePath_.contains(QLatin1Char('%')))
        return QStringLiteral("The program's path holds a percent sign (%) and cannot be started at login.");
    // An icon file's path is a plain value: only its backslashes need escaping.
    QString icon = breaksLine(icon_) ? ProgramIdentity::appId : icon_;
    icon.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    icon.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=KyroZand\n"
                                         "Comment=%1\n"
                                         "Exec=%2\n"
                                         "Icon=%3\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(ProgramIdentity::comment, execLine(executablePath_), icon);
    return AtomicFile::write(entryPath_, entry.toUtf8(), 0644);
}

} // namespace kyrozand
