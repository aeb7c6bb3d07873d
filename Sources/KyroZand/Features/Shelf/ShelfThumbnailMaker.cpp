/*
 * Turns a file into a small picture, or a null image when any step fails. Qt decodes the file
 * first; only when Qt does not recognise its format is an installed thumbnailer looked up by MIME
 * type and run as a child process. The child writes into a scratch folder, and its picture passes
 * the same size checks as a file decoded directly. The work blocks, for the child up to a time
 * limit per wait, so `ShelfThumbnailLoader` calls `make` on its thread pool.
 */
#include "Features/Shelf/ShelfThumbnailMaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/AppPaths.h"
#include "Support/ChildProcess.h"

namespace kyrozand {

namespace {

// The order is the precedence: `thumbnailerCommand` takes the first match, so for the same type an
// entry in the user's own folder wins over a system one. A variable that is set but empty counts
// as unset.
QStringList dataDirectories() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs.append(dir);
    return dirs;
}

// Splits an Exec line on spaces, honouring double quotes and backslash escapes inside them.
QStringList splitExec(const QString& exec) {
    QStringList out;
    QString current;
    bool quoted = false;
    // Set once a word has had a quote, so that an empty quoted word survives: a "" b gives three
    // words, the middle one empty.
    bool any = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // The character after the backslash is taken as it is, so an escaped quote does not
            // end the quoted part.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c.isSpace()) {
            if (any || !current.isEmpty())
                out.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // The last word has no space after it to end it. A quote left open ends with the line.
    if (any || !current.isEmpty())
        out.append(current);
    return out;
}

struct Entry {
    QStringList mimeTypes;
    QString tryExec;
    QString exec;
};

// The "[Thumbnailer Entry]" group of a key file; entries are small, a large one is not one.
Entry readEntry(const QString& path) {
    // Returned empty when the file is too large or cannot be opened; `runnable` then refuses it
    // for want of a program.
    Entry entry;
    QFile file(path);
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return entry;
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches this off again, so keys of the same name in other
            // groups are not taken.
            inGroup = line == QLatin1String("[Thumbnailer Entry]");
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign divides the line: Exec=tool --size=%s gives the key Exec and
        // the value tool --size=%s.
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return entry;
}

// An absolute path as it stands, a bare name through PATH; empty when there is no such
// executable file.
QString resolveProgram(const QString& program) {
    if (program.isEmpty())
        return {};
    if (program.startsWith(QLatin1Char('/'))) {
        // A folder can carry the execute bit too, hence the check for a file.
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable() ? program : QString();
    }
    // A relative path with a folder in it would depend on our own working folder.
    if (program.contains(QLatin1Char('/')))
        return {};
    return QStandardPaths::findExecutable(program);
}

// Whether the entry can run here: its TryExec program, when it names one, is installed,
// and so is the program of its Exec line.
bool runnable(const Entry& entry) {
    if (!entry.tryExec.isEmpty() && resolveProgram(entry.tryExec).isEmpty())
        return false;
    // The % codes are still in place here; only the first word, the program, matters.
    const QStringList words = splitExec(entry.exec);
    return !words.isEmpty() && !resolveProgram(words.first()).isEmpty();
}

// What a thumbnailer needs of the session: where programs and data are, the locale and
// a home; nothing else of ours.
std::vector<std::string> thumbnailerEnvironment() {
    std::vector<std::string> kept;
    for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR"}) {
        const QByteArray value = qgetenv(name);
        // Null means unset. A variable set to nothing is passed on as set to nothing.
        if (!value.isNull())
            kept.push_back(std::string(name) + "=" + value.toStdString());
    }
    return kept;
}

// The picture the reader holds, scaled while decoding to fit `pixels`, after its type
// and size were checked.
QImage decoded(QImageReader& reader, int pixels) {
    // In MiB, for the memory of the decoded picture.
    reader.setAllocationLimit(256);
    if (reader.format().isEmpty())
        return {};
    const QSize size = reader.size();
    // The size is read before the pixels are decoded, so an oversized picture costs no memory. The
    // product is taken in 64 bits: 50000 by 50000 is 2.5 billion, more than an int holds. A format
    // that cannot tell its size is refused.
    if (!size.isValid() || size.isEmpty() ||
        qint64(size.width()) * size.height() > ShelfThumbnailMaker::kMaximumPixels)
        return {};
    // Smaller pictures are not enlarged. With 128 pixels, 4000 by 3000 becomes 128 by 96; 5000 by
    // 10 would become 128 by 0, which `expandedTo` raises to 128 by 1.
    if (size.width() > pixels || size.height() > pixels)
        reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

// On `regular`, `file` is open for reading and owns the descriptor; on any other result nothing is
// left open.
ShelfThumbnailMaker::Opened ShelfThumbnailMaker::openRegular(const QString& path, QFile& file) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return Opened::failed;
    // Looked at before opening: opening a device can do something of its own (a tape
    // rewinds, a terminal becomes ours).
    if (!S_ISREG(info.st_mode))
        return Opened::notRegular;
    // The path may name something else by now. O_NONBLOCK keeps the open from waiting for a writer
    // if it is a pipe, O_NOCTTY keeps a terminal from becoming ours, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Opened::failed;
    // Asks about what was really opened; the check above only saw what the path named then.
    const bool looked = ::fstat(fd, &info) == 0;
    if (!looked || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return looked ? Opened::notRegular : Opened::failed;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Opened::failed;
    }
    return Opened::regular;
}

QImage ShelfThumbnailMaker::make(const QString& path, int pixels) {
    QFile file;
    if (openRegular(path, file) != Opened::regular)
        return {};
    QImage image = decodeImage(file, pixels);
    if (!image.isNull())
        return image;
    // A file Qt knows as a picture but cannot decode is broken: no thumbnailer does better.
    if (!file.seek(0) || !QImageReader(&file).format().isEmpty() || !file.seek(0))
        return {};
    return runThumbnailer(path, QMimeDatabase().mimeTypeForFileNameAndData(path, &file).name(), pixels);
}

QImage ShelfThumbnailMaker::decodeImage(const QString& path, int pixels) {
    QImageReader reader(path);
    return decoded(reader, pixels);
}

QImage ShelfThumbnailMaker::decodeImage(QIODevice& device, int pixels) {
    QImageReader reader(&device);
    return decoded(reader, pixels);
}

std::optional<QString> ShelfThumbnailMaker::thumbnailerCommand(const QString& mimeType) {
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    // The exact type comes first, then its ancestors, so that text/x-csrc can fall back to a
    // thumbnailer for text/plain.
    QStringList wanted{mimeType};
    if (type.isValid())
        wanted += type.allAncestors();
    // Types are the outer loop: an exact match in a system folder wins over an ancestor's match in
    // the user's folder.
    for (const QString& wantedType : std::as_const(wanted)) {
        for (const QString& dir : dataDirectories()) {
            const QDir folder(dir + QStringLiteral("/thumbnailers"));
            const QStringList entries = folder.entryList({QStringLiteral("*.thumbnailer")}, QDir::Files, QDir::Name);
            for (const QString& name : entries) {
                const Entry entry = readEntry(folder.filePath(name));
                if (entry.mimeTypes.contains(wantedType) && runnable(entry))
                    return entry.exec;
            }
        }
    }
    return std::nullopt;
}

// The line is split before the codes are filled in, so a path with spaces stays one argument. With
// 128 pixels, tool -s %s %i %o and the input /a b.x give tool, -s, 128, /a b.x and the output
// path.
QStringList ShelfThumbnailMaker::arguments(const QString& exec, const QString& input, const QString& output,
                                           int pixels) {
    QStringList out;
    for (const QString& word : splitExec(exec)) {
        QString arg;
        for (int i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            // A % at the very end of a word has no code after it and is kept as it is.
            if (c != QLatin1Char('%') || i + 1 >= word.size()) {
                arg += c;
                continue;
            }
            switch (word.at(++i).unicode()) {
            case 'i':
                arg += input;
                break;
            case 'u':
                arg += QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded);
                break;
            case 'o':
                arg += output;
                break;
            case 's':
                arg += QString::number(pixels);
                break;
            case '%':
                arg += QLatin1Char('%');
                break;
            default:
                break;
            }
        }
        out.append(arg);
    }
    return out;
}

QImage ShelfThumbnailMaker::runThumbnailer(const QString& path, const QString& mimeType, int pixels) {
    const auto exec = thumbnailerCommand(mimeType);
    if (!exec)
        return {};
    const auto base = AppPaths::privateTemporary();
    if (!base)
        return {};
    // Removed with its contents on every return, so the picture has to be decoded before this
    // function ends.
    QTemporaryDir scratch(*base + QStringLiteral("/thumbnail-XXXXXX"));
    if (!scratch.isValid())
        return {};
    const QString output = scratch.filePath(QStringLiteral("thumbnail.png"));
    const QStringList args = arguments(*exec, QFileInfo(path).absoluteFilePath(), output, pixels);
    // The full path is what gets executed, while the argument list still begins with the program
    // as the entry wrote it.
    const QString program = args.isEmpty() ? QString() : resolveProgram(args.first());
    if (program.isEmpty())
        return {};
    ChildProcess::SpawnRequest request;
    request.executable = QFile::encodeName(program).toStdString();
    for (const QString& arg : args)
        request.arguments.push_back(arg.toStdString());
    request.environment = thumbnailerEnvironment();
    request.newSession = true;
    const pid_t pid = ChildProcess::spawn(request);
    if (pid < 0)
        return {};
    // A pidfd stays bound to this one process, so the signal and the wait below cannot reach
    // another that got the same number. It becomes readable when the process ends.
    ChildProcess::Fd pidfd(ChildProcess::openPidfd(pid));
    if (!pidfd.valid())
        return {};
    pollfd wait{pidfd.get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, kThumbnailerLimitMs);
    } while (ready < 0 && errno == EINTR);
    // Zero means the time limit passed, a negative value that the wait failed. Either way the
    // child is killed, then reaped so that it does not stay behind as a zombie.
    if (ready <= 0) {
        ChildProcess::sendSignal(pidfd.get(), SIGKILL);
        ChildProcess::reap(pidfd.get());
        return {};
    }
    const siginfo_t info = ChildProcess::reap(pidfd.get());
    // A child ended by a signal, or one that reports an error, may have left half a picture; its
    // output is not looked at.
    if (info.si_code != CLD_EXITED || info.si_status != 0)
        return {};
    return decodeImage(output, pixels);
}

} // namespace kyrozand
