#pragma once

// A named pipe that every process of a test program holds open for writing: its reader
// sees the end of file exactly when none of them is left, whatever their ids, their
// sessions and their process groups, and however fast they fork. A scan of /proc can
// miss a process that forks and ends in a loop; this cannot.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ChildProcess.h"

namespace kyrozand::testing {

class HeldPipe {
public:
    explicit HeldPipe(const QString& path) : path_(QFile::encodeName(path)) {
        if (::mkfifo(path_.constData(), 0600) != 0)
            ADD_FAILURE() << "no named pipe at " << path_.constData();
        // Open for reading before any writer: poll reports the pipe's end only once a
        // writer has come and every one has gone.
        read_.reset(::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    [[nodiscard]] const QByteArray& path() const { return path_; }

    // Everything written until now.
    const QByteArray& said() {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(read_.get(), buffer, sizeof buffer)) > 0)
            said_.append(buffer, n);
        return said_;
    }
    // Whether a writer came and every writer has closed it.
    [[nodiscard]] bool ended() const {
        pollfd p{read_.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    QByteArray path_;
    ChildProcess::Fd read_;
    QByteArray said_;
};

} // namespace kyrozand::testing
