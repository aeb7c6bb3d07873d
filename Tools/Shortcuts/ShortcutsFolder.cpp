/*
 * Finds the Shortcuts folder, judges names by their bytes and code points, and collects the
 * executable files whose names pass. The runnable check works on raw bytes; the listable check
 * adds UTF-8 decoding and a look at both ends. The directory scan applies the listable check to
 * every entry before it looks at the file itself. The functions share no state, so they can be
 * called in any order.
 */
#include "ShortcutsFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::shortcuts {

namespace {

// One code point of well-formed UTF-8 at `i`, or -1 (and `i` unchanged) when the bytes
// there are not well-formed.
long decode(std::string_view text, std::size_t& i) {
    // Where plain char is signed, bytes from 0x80 up would be negative and pass the ASCII test
    // below, hence the cast. The caller must keep `i` inside the text, as the lead byte is read
    // unchecked.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length;
    long value;
    long minimum;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 only values
    // past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return -1;
    }
    if (i + length > text.size())
        return -1;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values out of range and surrogates. E0 80 AF, for example, decodes
    // to 0x2F, below the three-byte minimum of 0x800, so it cannot pass as "/".
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    i += length;
    return value;
}

bool isBlank(long c) {
    return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset the base becomes "/.local/share"; building a std::string from a null
        // pointer would be undefined.
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return base + "/KyroZand/Shortcuts";
}

bool isRunnableName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.front() == '-')
        return false;
    // Bytes suffice here: inside a multi-byte character every byte is 0x80 or more, so the first
    // test cannot hit one by mistake. The bytes C2 85, which are U+0085, are caught by the second.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
        // U+0080 to U+009F, the C1 controls.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80)
            return false;
    }
    return true;
}

bool isListableName(std::string_view name) {
    // This also rejects the empty name, so `points` has a front and a back below.
    if (!isRunnableName(name))
        return false;
    std::vector<long> points;
    for (std::size_t i = 0; i < name.size();) {
        const long c = decode(name, i);
        if (c < 0)
            return false;
        points.push_back(c);
    }
    return !isBlank(points.front()) && !isBlank(points.back());
}

std::string whyNotListable(std::string_view name) {
    if (isListableName(name))
        return {};
    if (!name.empty() && name.front() == '-')
        return "its name starts with \u201C-\u201D and would be read as an option";
    if (name.find('\n') != std::string_view::npos || name.find('\r') != std::string_view::npos)
        return "its name holds a line break";
    // A runnable name can only have failed on its encoding or on a blank at an end, so once every
    // byte decodes, the blank is the cause.
    if (isRunnableName(name)) {
        for (std::size_t i = 0; i < name.size();)
            if (decode(name, i) < 0)
                return "its name is not UTF-8 text";
        return "its name starts or ends with a blank";
    }
    return "its name holds a control character";
}

std::string shownName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const long c = decode(name, i);
        if (c < 0) {
            shown += "\uFFFD";
            // A failed decode leaves `i` in place; without this step the loop would never end.
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            // U+2400 to U+241F are the pictures of the C0 controls, U+2421 of DEL.
            const long picture = c == 0x7F ? 0x2421 : 0x2400 + c;
            // Encodes the picture as three UTF-8 bytes: a line feed gives 0x240A, written E2 90
            // 8A.
            shown += static_cast<char>(0xE0 | (picture >> 12));
            shown += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            shown += static_cast<char>(0x80 | (picture & 0x3F));
        } else if (c >= 0x80 && c <= 0x9F) {
            shown += "\uFFFD";
        } else {
            shown.append(name.substr(start, i - start));
        }
    }
    return shown;
}

bool listNames(const std::string& path, std::vector<std::string>& names, std::string& error,
               std::vector<std::string>* unlisted) {
    names.clear();
    if (unlisted != nullptr)
        unlisted->clear();
    const int folderFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == ENOENT)
            return true;
        error = std::strerror(errno);
        return false;
    }
    DIR* entries = fdopendir(folderFd);
    if (entries == nullptr) {
        error = std::strerror(errno);
        // The descriptor is still ours only when fdopendir fails; after success closedir closes
        // it. The message is taken first because close may change errno.
        close(folderFd);
        return false;
    }
    int readError = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is reset before each call.
        errno = 0;
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        const bool listable = isListableName(name);
        // "." and ".." are the folder's own entries, never a file of the user's.
        if (!listable && (unlisted == nullptr || name == "." || name == ".."))
            continue;
        struct stat status {};
        if (fstatat(folderFd, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Not even root may run a file without any execute bit.
        if ((status.st_mode & 0111) == 0 || faccessat(folderFd, entry->d_name, X_OK, AT_EACCESS) != 0)
            continue;
        (listable ? names : *unlisted).emplace_back(name);
    }
    closedir(entries);
    if (readError != 0) {
        // `names` may already hold the entries read before the error, unsorted.
        error = std::strerror(readError);
        return false;
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(names.begin(), names.end());
    if (unlisted != nullptr)
        std::sort(unlisted->begin(), unlisted->end());
    return true;
}

} // namespace kyrozand::shortcuts
