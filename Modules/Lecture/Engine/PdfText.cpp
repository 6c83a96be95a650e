#include "PdfText.h"

#include <QDeadlineTimer>
#include <QPdfDocument>
#include <QPdfSelection>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorb::lecture {

namespace {

// Some damaged files keep the PDF library busy for good (a page tree that holds itself, for
// one), and a thread cannot be stopped: the reading runs in a child process that is killed when
// it takes longer than this.
constexpr int readingLimitMs = 5000;
// More text than this from one file is no reading worth waiting for.
constexpr qsizetype maxTextBytes = qsizetype(32) << 20;

std::optional<QString> readHere(const QString& path, qsizetype enough) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return std::nullopt;
    QString text;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0)
            text += QLatin1Char('\n');
        text += document.getAllText(page).text();
        if (QStringView(text).trimmed().size() > enough)
            break;
    }
    return text;
}

[[noreturn]] void readInChild(const QString& path, qsizetype enough, int out, pid_t parent) {
    // Never outlives the reader waiting for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(2);
    const std::optional<QString> text = readHere(path, enough);
    if (!text)
        ::_exit(1);
    const QByteArray bytes = text->toUtf8();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(out, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(3);
        done += n;
    }
    ::_exit(0);
}

} // namespace

std::optional<QString> readPdfText(const QString& path, qsizetype enough) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipe[0]);
        readInChild(path, enough, pipe[1], parent);
    }
    ::close(pipe[1]);

    QByteArray bytes;
    bool whole = false;
    const QDeadlineTimer deadline(readingLimitMs);
    while (!deadline.hasExpired()) {
        pollfd ready{pipe[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        if (bytes.size() + n > maxTextBytes)
            break;
        bytes.append(chunk, n);
    }
    ::close(pipe[0]);
    if (!whole)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace quorb::lecture
