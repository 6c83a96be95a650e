/*
 * Funnels quit requests, SIGTERM included, into one call of the terminate callback. request() ends
 * the application at once, or leaves that to awaitLecture() when Lecture needs shutting down
 * first. For SIGTERM, the handler sets a flag and writes a byte to a socket pair; the notifier
 * then wakes the event loop, where readSignal() calls request(). The pair and the flag are shared
 * by the whole process.
 */
#include "QuitPath.h"

#include "LectureController.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace quorb {

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t terminationSignalled = 0;

void onTerminationSignal(int) {
    terminationSignalled = 1;
    const char byte = 1;
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitPath::QuitPath(LectureController& lecture, std::function<void()> terminate, QObject* parent)
    : QObject(parent)
    , m_lecture(lecture)
    , m_terminate(terminate ? std::move(terminate) : [] { QCoreApplication::quit(); }) {}

QuitPath::~QuitPath() {
    if (m_signalNotifier) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
}

bool QuitPath::quitting() const {
    return m_requested || (m_signalNotifier && terminationSignalled);
}

void QuitPath::request() {
    if (m_requested)
        return;
    // Set before the signal goes out, so a slot that calls request() again returns at once.
    m_requested = true;
    Q_EMIT quitRequested();
    if (!m_lecture.needsShutdown()) {
        terminate();
        return;
    }
    Q_EMIT waitingForLecture();
    awaitLecture();
}

QCoro::Task<void> QuitPath::awaitLecture() {
    // This object may be destroyed while the coroutine is suspended; the pointer is then null and
    // terminate() is skipped.
    QPointer<QuitPath> self(this);
    // Quitting always completes: a shutdown that fails is logged, not waited for again.
    try {
        co_await m_lecture.shutdown();
    } catch (const std::exception& e) {
        qCWarning(lectureLog) << "Lecture's shutdown failed before quitting:" << e.what();
    } catch (...) {
        qCWarning(lectureLog) << "Lecture's shutdown failed before quitting";
    }
    if (self)
        self->terminate();
}

void QuitPath::terminate() {
    Q_EMIT terminating();
    m_terminate();
}

void QuitPath::handleTerminationSignal() {
    // A later call reuses the existing pair.
    if (signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    delete m_signalNotifier;
    terminationSignalled = 0;
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &QuitPath::readSignal);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void QuitPath::readSignal() {
    char bytes[16];
    // Empties the non-blocking socket, or the notifier would fire again: 20 waiting bytes read as
    // 16, 4, then -1, and make one request.
    while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
    }
    request();
}

} // namespace quorb
