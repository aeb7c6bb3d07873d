#include "Support/LoginItem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/ProgramIdentity.h"

namespace kyrozand {

namespace {

// A desktop entry is a small text file; anything larger is not ours.
constexpr qint64 kEntrySizeLimit = 64 * 1024;

// The entry's file as it was read, with what the path named just before and just after
// (a removal checks that the same file is still there).
struct EntryFile {
    enum class Status { missing, read, failed, folder };
    Status status = Status::failed;
    QByteArray bytes;
    struct stat before {};
};

// The permissions of the file the entry's path leads to (through a link, as a rewrite
// replaces the link's target), for the file written in its place.
unsigned permissionsOf(const QString& path) {
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return 0644;
    return target.st_mode & 0777;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

EntryFile readEntryFile(const QString& path) {
    EntryFile file;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &file.before) != 0) {
        // A file where the autostart folder belongs (ENOTDIR) leaves no room for an
        // entry: there is none, and a write tells why none can be made.
        file.status =
            errno == ENOENT || errno == ENOTDIR ? EntryFile::Status::missing : EntryFile::Status::failed;
        return file;
    }
    // A folder there (or a link to one) is no entry that can be read or replaced: a
    // write renames its file over the folder and fails.
    if (struct stat target{}; ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode)) {
        file.status = EntryFile::Status::folder;
        return file;
    }
    const AtomicFile::ReadResult read = AtomicFile::read(path, kEntrySizeLimit);
    struct stat after {};
    if (read.status == AtomicFile::ReadResult::Status::Missing) {
        file.status = EntryFile::Status::missing;
        return file;
    }
    // Changed while it was read: what was read may be neither the old file nor the new.
    if (read.status != AtomicFile::ReadResult::Status::Read || ::lstat(native.constData(), &after) != 0 ||
        !sameFile(file.before, after))
        return file;
    file.status = EntryFile::Status::read;
    file.bytes = read.bytes;
    return file;
}

// The value of a string key with the entry's escapes undone; nothing when it holds an
// escape the format does not know (desktops then refuse the key).
std::optional<QString> unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The arguments of an Exec value (escapes already undone) as desktops split them: by
// white space, with double-quoted arguments (in which a backslash before ", `, $ or a
// backslash keeps that character as it is), and, as GLib's desktops also read them,
// single quotes and backslashes outside quotes. Nothing when a quote is not closed.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= exec.size())
                    return std::nullopt;
                const QChar q = exec[i];
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('\\') && i + 1 < exec.size() &&
                    QStringView(u"\"`$\\").contains(exec[i + 1]))
                    current += exec[++i];
                else
                    current += q;
            }
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = exec.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return std::nullopt;
            current += exec.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// What the entry's Exec names, resolved as a desktop finds it: a name without a slash
// on the search path.
std::pair<QString, bool> resolveProgram(const QString& program) {
    if (program.isEmpty())
        return {QString(), false};
    QString path = program;
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return {program, false};
    }
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(path);
    return {path, info.isFile() && info.isExecutable()};
}

bool samePath(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

LoginItem::Entry readEntry(const EntryFile& file, const QString& executable) {
    using State = LoginItem::Entry::State;
    LoginItem::Entry entry;
    if (file.status == EntryFile::Status::missing)
        return entry;
    if (file.status == EntryFile::Status::folder) {
        entry.state = State::folder;
        return entry;
    }
    entry.state = State::unreadable;
    if (file.status != EntryFile::Status::read || file.bytes.contains('\0'))
        return entry;
    const QString text = QString::fromUtf8(file.bytes);
    bool inMainGroup = false;
    bool sawMainGroup = false;
    bool switchedOff = false;
    std::optional<QString> exec;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // An entry the desktop is told to ignore does not start anything.
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            switchedOff = true;
        else if (key == QLatin1String("Exec") && !exec)
            exec = value;
    }
    if (!sawMainGroup)
        return entry;
    entry.state = State::other;
    std::tie(entry.program, entry.programFound) =
        resolveProgram(exec ? LoginItem::execProgram(*exec) : QString());
    // A program found on the search path is compared where it was found; one that is not
    // there at all is told by its path alone.
    if (entry.program.contains(QLatin1Char('/')) && samePath(entry.program, executable))
        entry.state = switchedOff ? State::oursSwitchedOff : State::ours;
    return entry;
}

bool isOurs(const LoginItem::Entry& entry) {
    return entry.state == LoginItem::Entry::State::ours ||
           entry.state == LoginItem::Entry::State::oursSwitchedOff;
}

// The entry's bytes with the desktop told to skip it (`off`) or no longer told so:
// the main group's Hidden and X-GNOME-Autostart-enabled keys are dropped and, to
// switch it off, one "Hidden=true" follows the group's header. Every other line stays
// as the user wrote it.
QByteArray switchedOff(const QByteArray& bytes, bool off) {
    QByteArray out;
    out.reserve(bytes.size() + 12);
    bool inMainGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            out += raw + '\n';
            if (inMainGroup && off)
                out += "Hidden=true\n";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = equals < 0 ? QByteArray() : line.left(equals).trimmed();
        if (inMainGroup && (key == "Hidden" || key == "X-GNOME-Autostart-enabled"))
            continue;
        out += raw + '\n';
    }
    // split() gives one piece after the last line break; it had none of its own.
    out.chop(1);
    return out;
}

QString describe(const LoginItem::Entry& entry, const QString& path) {
    if (entry.state == LoginItem::Entry::State::unreadable)
        return QStringLiteral("The autostart entry %1 cannot be read as a desktop entry").arg(path);
    if (entry.state == LoginItem::Entry::State::folder)
        return QStringLiteral("The autostart entry %1 is a folder, not a file").arg(path);
    if (entry.program.isEmpty())
        return QStringLiteral("The autostart entry %1 starts no program").arg(path);
    return QStringLiteral("The autostart entry %1 starts %2, not this program").arg(path, entry.program);
}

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

QString LoginItem::execProgram(const QString& exec) {
    const std::optional<QString> value = unescapeValue(exec);
    if (!value)
        return {};
    const std::optional<QStringList> arguments = splitExec(*value);
    if (!arguments)
        return {};
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    bool afterEnv = false;
    for (QString argument : *arguments) {
        // "%%" is a percent sign; any other field code stands for files or URLs, never
        // for the program.
        if (argument.size() == 2 && argument.front() == QLatin1Char('%') && argument != QLatin1String("%%"))
            continue;
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
        if (afterEnv && assignment.match(argument).hasMatch())
            continue;
        if (!afterEnv && QFileInfo(argument).fileName() == QLatin1String("env")) {
            afterEnv = true;
            continue;
        }
        return argument;
    }
    return {};
}

LoginItem::Entry LoginItem::entry() const {
    return readEntry(readEntryFile(entryPath_), executablePath_);
}

std::optional<QString> LoginItem::setEnabled(bool enabled, const std::optional<Entry>& replacing) {
    const EntryFile file = readEntryFile(entryPath_);
    const Entry current = readEntry(file, executablePath_);
    const auto stillTheFileRead = [&] {
        struct stat now {};
        return ::lstat(QFile::encodeName(entryPath_).constData(), &now) == 0 && sameFile(now, file.before);
    };
    const QString changedWhileRead =
        QStringLiteral("The autostart entry %1 changed while it was read; it is left as it is.")
            .arg(entryPath_);
    if (!enabled) {
        // A folder starts nothing: off is what already holds.
        if (current.state == Entry::State::absent || current.state == Entry::State::oursSwitchedOff ||
            current.state == Entry::State::folder)
            return std::nullopt;
        if (!isOurs(current))
            return describe(current, entryPath_) + QStringLiteral("; it is left as it is.");
        if (!stillTheFileRead())
            return changedWhileRead;
        // An entry that starts this program but is not the one it writes was written by
        // the user: it is kept, with the desktop told to skip it.
        if (const auto own = ownEntry(nullptr); !own || file.bytes != *own)
            return AtomicFile::write(entryPath_, switchedOff(file.bytes, true), permissionsOf(entryPath_));
        if (::unlink(QFile::encodeName(entryPath_).constData()) != 0 && errno != ENOENT)
            return QStringLiteral("The autostart entry %1 could not be removed: %2")
                .arg(entryPath_, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    if (current.state == Entry::State::ours)
        return std::nullopt;
    // The user's own entry for this program, switched off here or by hand, is switched
    // back on as it stands.
    if (current.state == Entry::State::oursSwitchedOff) {
        if (!stillTheFileRead())
            return changedWhileRead;
        return AtomicFile::write(entryPath_, switchedOff(file.bytes, false), permissionsOf(entryPath_));
    }
    // A folder is the user's: it is never removed to make room.
    if (current.state == Entry::State::folder)
        return describe(current, entryPath_) + QStringLiteral("; it is left as it is.");
    if (current.state != Entry::State::absent && !isOurs(current) && current != replacing)
        return describe(current, entryPath_) + QStringLiteral("; it is replaced only when asked to.");
    QString refused;
    const auto own = ownEntry(&refused);
    if (!own)
        return refused;
    return AtomicFile::write(entryPath_, *own, 0644);
}

std::optional<QByteArray> LoginItem::ownEntry(QString* refused) const {
    const auto breaksLine = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0;
        });
    };
    const auto refuse = [refused](QString why) {
        if (refused)
            *refused = std::move(why);
        return std::nullopt;
    };
    if (breaksLine(executablePath_))
        return refuse(
            QStringLiteral("The program's path holds a line break and cannot be started at login."));
    // Desktops built on GLib look the program up by its Exec path with the field-code
    // escape "%%" still in it, find nothing and never start the entry.
    if (executablePath_.contains(QLatin1Char('%')))
        return refuse(
            QStringLiteral("The program's path holds a percent sign (%) and cannot be started at login."));
    // An icon file's path is a plain value: only its backslashes need escaping.
    QString icon = breaksLine(icon_) ? ProgramIdentity::appId : icon_;
    icon.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    icon.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=KyroZand\n"
                          "Comment=%1\n"
                          "Exec=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(ProgramIdentity::comment, execLine(executablePath_), icon)
        .toUtf8();
}

} // namespace kyrozand
