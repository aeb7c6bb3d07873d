// kyrozand-shortcuts: the command-line tool through which KyroZand lists and runs the
// user's shortcuts, the executable files in $XDG_DATA_HOME/KyroZand/Shortcuts.
//
//   kyrozand-shortcuts list        one name per line, in code-point order; exit 0
//   kyrozand-shortcuts run NAME    runs the file NAME of the folder with argv [NAME];
//                                  its exit status is the shortcut's
//
// A name is never an option or a path, and no shell ever sees it: `run` refuses (exit 2,
// nothing run) a name that is empty, "." or "..", holds "/" or a control character, or
// starts with "-"; it exits 127 when there is no such file and 126 when it cannot be
// run.
//
// `list` leaves out an executable whose name `run` would refuse or that would not read
// back as listed (a line break, bytes that are not UTF-8, blanks at an end); for each,
// up to a few, it says on standard error which file gets no button and why, and still
// exits 0: the other shortcuts are listed all the same.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ShortcutsFolder.h"

extern char** environ;

namespace {

using namespace kyrozand::shortcuts;

constexpr int kUsage = 2;
constexpr int kNotFound = 127;
constexpr int kCannotRun = 126;

int usage() {
    std::fputs("usage: kyrozand-shortcuts list | kyrozand-shortcuts run NAME\n", stderr);
    return kUsage;
}

// More sentences than this about left-out files would crowd the pane that shows them.
constexpr std::size_t kToldUnlisted = 5;

int list() {
    std::vector<std::string> names;
    std::vector<std::string> unlisted;
    std::string error;
    const std::string path = folder();
    if (!listNames(path, names, error, &unlisted)) {
        std::fprintf(stderr, "kyrozand-shortcuts: cannot read %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& name : names) {
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
    }
    for (std::size_t i = 0; i < unlisted.size() && i < kToldUnlisted; ++i)
        std::fprintf(stderr, "The file \u201C%s\u201D in the Shortcuts folder gets no button: %s.\n",
                     shownName(unlisted[i]).c_str(), whyNotListable(unlisted[i]).c_str());
    if (unlisted.size() > kToldUnlisted) {
        const std::size_t more = unlisted.size() - kToldUnlisted;
        std::fprintf(stderr, "%zu more %s in the Shortcuts folder %s no button for %s names.\n", more,
                     more == 1 ? "file" : "files", more == 1 ? "gets" : "get", more == 1 ? "its" : "their");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int run(const char* name) {
    if (!isRunnableName(name)) {
        std::fputs("kyrozand-shortcuts: not a shortcut name\n", stderr);
        return kUsage;
    }
    const std::string path = folder();
    const int folderFd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        std::fprintf(stderr, "kyrozand-shortcuts: no shortcut named \"%s\"\n", name);
        return errno == ENOENT ? kNotFound : kCannotRun;
    }
    // Opened inside the folder, so the name can only ever mean a file directly in it.
    // The descriptor stays open across the exec: a script's interpreter reads the
    // script through it.
    const int file = openat(folderFd, name, O_PATH);
    if (file < 0) {
        const int error = errno;
        std::fprintf(stderr, "kyrozand-shortcuts: no shortcut named \"%s\"\n", name);
        return error == ENOENT ? kNotFound : kCannotRun;
    }
    close(folderFd);
    char* argv[] = {const_cast<char*>(name), nullptr};
    fexecve(file, argv, environ);
    std::fprintf(stderr, "kyrozand-shortcuts: cannot run \"%s\": %s\n", name, std::strerror(errno));
    return kCannotRun;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "list")
        return list();
    if (argc == 3 && std::string_view(argv[1]) == "run")
        return run(argv[2]);
    return usage();
}
