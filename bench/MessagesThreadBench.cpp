// The Messages thread pane on a long conversation served by the service stand-in: the time from
// opening the conversation to its first painted frame, the repaint time of one scroll step, the
// resident memory once every page is loaded, and how far the first visible row moves when an
// older page arrives above it (the goal is 0 px). A 50-message thread, measured in the same
// run, is the baseline.
//
// Then a friend's message arriving in the open thread of 50 messages, as a user meets it: the
// longest the interface thread is busy with one event (a stall, in wall time and in the thread's
// processor time) from the message's posting until its row is painted, the growth of the
// process's peak memory meanwhile, the longest stall of a window resize while the row shows,
// and the length of the row's accessible name; three runs each, from a new screen. Hostile
// messages (100 KB and 1 MB of words, and the same without a space) beside ordinary ones (a
// short one, and the longest anyone can send), in the same run; the service runs on a thread of
// its own, as another machine would. The goal for each hostile message: under 50 ms and 30 MB,
// and at most twice the longest ordinary message's figure.
//
// Run under a display or offscreen:
//     QT_QPA_PLATFORM=offscreen build/bench/MessagesThreadBench [messages [seconds [name]]]
// seconds: how long one message may take before the run gives up on it (default 120); name:
// only the arriving messages whose name holds it, besides the ordinary one.

#include "BenchSupport.h"
#include "ComposeActivity.h"
#include "LiveSession.h"
#include "MessageRow.h"
#include "MessageText.h"
#include "MessagesModel.h"
#include "MessagesRoute.h"
#include "MessagesView.h"
#include "ServiceStandIn.h"
#include "SessionStore.h"
#include "StandInCertificate.h"
#include "StandInMessages.h"
#include "StandInSession.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace quorb;
using namespace quorb::messages;
using quorb::bench::rssMb;

namespace {

bool spin(const std::function<bool()>& done, int timeoutMs = 600000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One sync cycle: the sleep after it cancels the loop.
QCoro::Task<void> runOnce(MessagesModel* model, CancelToken stop, bool* done) {
    co_await model->run(stop);
    *done = true;
}

// The Messages screen of a session at the service `hostAndPort`, its model's loop run one cycle
// at a time.
struct Screen {
    double clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    CancelToken stop;
    MessagesModel* model = nullptr;
    MessagesRoute route;
    ComposeActivity drafts;
    std::unique_ptr<MessagesView> view;

    Screen(QuorbSession* session, const QString& hostAndPort) {
        MessagesModel::Environment env;
        env.now = [this] { return clock; };
        env.sleep = [this](double seconds, CancelToken) -> QCoro::Task<void> {
            clock += seconds;
            stop.cancel();
            co_return;
        };
        env.isActive = [] { return false; };
        env.openUrl = [](const QUrl&) {};
        env.origin = ServiceOrigin::parse(hostAndPort);
        auto owned = std::make_unique<MessagesModel>(
            SocialCalls::from(session), [] {}, false, env);
        model = owned.get();
        view = std::make_unique<MessagesView>(
            std::move(owned), route, &drafts, Theme::standard(),
            MessagesView::Options{false, QStringLiteral("quorb.example")});
        view->resize(1100, 800);
        view->show();
    }

    void cycle() {
        stop = CancelToken();
        bool done = false;
        runOnce(model, stop, &done);
        spin([&] { return done; });
    }
};

void postThread(standin::StandInMessages& social, const QString& chat, int messages) {
    for (int i = 0; i < messages; ++i)
        social.post(chat, i % 4 ? "bea" : "ada",
                    QStringLiteral("message %1 with a few words to wrap").arg(i));
}

struct Figures {
    double firstFrameMs = 0;
    double repaintMs = 0;
    double residentMiB = 0;
    int pages = 0;
    int maxShiftPx = 0;
    int rows = 0;
};

Figures measure(int messages, const QString& home) {
    standin::ServiceStandIn standIn;
    if (!standIn.start())
        return {};
    auto& social = standIn.part<standin::StandInMessages>();
    social.historyPageSize = 100;
    social.befriend("ada", "bea");
    const QString chat = social.conversation("ada", "bea");
    postThread(social, chat, messages);
    auto session =
        standin::signedInSession(standIn, QStringLiteral("ada"), home + QStringLiteral("/session"));
    Screen screen(session.get(), standIn.hostAndPort());
    MessagesModel* m = screen.model;
    MessagesView& view = *screen.view;
    screen.cycle();

    Figures out;
    QElapsedTimer timer;
    timer.start();
    m->setOpen(chat);
    spin([&] { return !m->shown(chat).isEmpty(); });
    ThreadPane* pane = view.pane();
    pane->refresh();
    view.repaint();
    out.firstFrameMs = double(timer.nsecsElapsed()) / 1e6;

    ThreadList* list = pane->list();
    // Repaint of one 40 px scroll step, over 100 steps upwards from the end.
    timer.restart();
    int steps = 0;
    for (; steps < 100; ++steps) {
        list->scrollBar()->setValue(list->scrollBar()->value() - 40);
        list->view()->viewport()->repaint();
    }
    out.repaintMs = double(timer.nsecsElapsed()) / 1e6 / steps;

    // Page to the start: each older page must leave the first visible row where it was.
    while (m->more().value(chat, false)) {
        pane->refresh();
        list->view()->layoutNow();
        list->scrollBar()->setValue(0);
        const std::optional<QString> anchor = list->firstVisible();
        const std::optional<int> before = anchor ? list->offset(*anchor) : std::nullopt;
        const qsizetype count = m->shown(chat).size();
        // Scrolling to the top shows the paging indicator, which asks for the page.
        if (!spin([&] { return m->shown(chat).size() != count || !m->more().value(chat); }))
            break;
        pane->refresh();
        list->view()->layoutNow();
        ++out.pages;
        if (anchor && before) {
            const std::optional<int> after = list->offset(*anchor);
            out.maxShiftPx = std::max(out.maxShiftPx, after ? std::abs(*after - *before) : 9999);
        }
    }
    out.rows = int(list->keys().size());
    out.residentMiB = rssMb();
    return out;
}

// The interface thread's own processor time in ms: on a busy machine, unlike wall time, it
// leaves out what other processes take.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The application, timing each event it delivers on the interface thread: the longest is the
// longest the interface stood still.
class ProbedApplication : public QApplication {
public:
    using QApplication::QApplication;
    double longestMs = 0;
    double longestCpuMs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadMs();
        const bool handled = QApplication::notify(receiver, event);
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        longestCpuMs = std::max(longestCpuMs, threadMs() - cpu);
        --m_depth;
        return handled;
    }
    void restart() { longestMs = longestCpuMs = 0; }

private:
    int m_depth = 0;
};

// The stand-in on a thread of its own, as the service is on another machine: its work is not
// the interface's.
class ServiceThread {
public:
    ServiceThread() {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] {
            m_standIn = std::make_unique<standin::ServiceStandIn>();
            m_standIn->start();
        });
    }
    ~ServiceThread() {
        run([this] { m_standIn.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs `f` on the service's thread and gives its result.
    template <typename F> auto run(F f) -> decltype(f()) {
        if constexpr (std::is_void_v<decltype(f())>) {
            QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
        } else {
            decltype(f()) result{};
            QMetaObject::invokeMethod(
                &m_context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }
    standin::ServiceStandIn& standIn() { return *m_standIn; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<standin::ServiceStandIn> m_standIn;
};

// Notes when the words of the message `id` are painted.
class PaintWatch : public QObject {
public:
    QString id;
    bool painted = false;

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !qobject_cast<MessageText*>(object))
            return false;
        for (QObject* above = object->parent(); above; above = above->parent()) {
            if (auto* row = qobject_cast<MessageRow*>(above)) {
                painted = painted || row->data().m.id == id;
                break;
            }
        }
        return false;
    }
};

// Resets the kernel's count of the peak resident set to the present one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

QString grow(qsizetype bytes, const QString& piece) {
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text.left(bytes);
}

struct Arrival {
    double stallMs = -1;
    double stallCpuMs = -1;
    double peakMb = 0;
    double resizeMs = -1;
    double resizeCpuMs = -1;
    qsizetype nameChars = -1;
};

// A friend's message `body` arriving in the open thread of 50 messages, then the window resized
// while it shows.
Arrival arrive(ProbedApplication& app, const QString& body, const QString& home, int timeoutMs) {
    ServiceThread service;
    QString chat;
    QString hostAndPort;
    QByteArray token;
    service.run([&] {
        auto& social = service.standIn().part<standin::StandInMessages>();
        social.historyPageSize = 100;
        social.befriend("ada", "bea");
        chat = social.conversation("ada", "bea");
        postThread(social, chat, 50);
        hostAndPort = service.standIn().hostAndPort();
        token = service.standIn().createSession(QStringLiteral("ada"));
    });
    SessionStore store(home + QStringLiteral("/arrival-session"), SessionStore::Secrets::none);
    const ServiceOrigin origin = ServiceOrigin::parse(hostAndPort);
    store.save(QString::fromLatin1(token), origin);
    LiveSession session(std::move(store), origin);
    Screen screen(&session, hostAndPort);
    screen.cycle();
    screen.model->setOpen(chat);
    spin([&] { return screen.model->shown(chat).size() >= 50; });
    spin([] { return false; }, 300); // the thread painted and settled

    PaintWatch watch;
    app.installEventFilter(&watch);
    Arrival out;
    // The arrival: the friend posts, the next cycle brings the message.
    resetPeak();
    const double before = rssMb("VmRSS:");
    app.restart();
    watch.id = service.run([&] {
        auto& social = service.standIn().part<standin::StandInMessages>();
        return social.post(chat, QStringLiteral("bea"), body).value("id").toString();
    });
    screen.cycle();
    if (!spin([&] { return watch.painted; }, timeoutMs))
        return out;
    out.stallMs = app.longestMs;
    out.stallCpuMs = app.longestCpuMs;
    out.peakMb = rssMb("VmHWM:") - before;
    if (MessageRow* row = screen.view->pane()->list()->row(watch.id)) {
        if (QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(row))
            out.nameChars = a11y->text(QAccessible::Name).size();
    }

    // Resizes while it shows: each waits for the row to be painted at the new width.
    out.resizeMs = out.resizeCpuMs = 0;
    for (const int width : {900, 1000, 760, 1100}) {
        app.restart();
        watch.painted = false;
        screen.view->resize(width, 800);
        if (!spin([&] { return watch.painted; }, timeoutMs)) {
            out.resizeMs = out.resizeCpuMs = -1;
            break;
        }
        out.resizeMs = std::max(out.resizeMs, app.longestMs);
        out.resizeCpuMs = std::max(out.resizeCpuMs, app.longestCpuMs);
    }
    return out;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// Ends the run when a message takes longer than `seconds`: one event may never return.
class Watchdog {
public:
    Watchdog(const char* name, int seconds)
        : m_thread([this, name, seconds] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; })) {
                std::printf("%-28s gave up after %d s\n", name, seconds);
                std::fflush(stdout);
                _exit(0);
            }
        }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    ProbedApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 120;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    standin::StandInCertificate::shared().trustInThisProcess();

    std::printf("%-10s %8s %14s %12s %12s %6s %14s\n", "messages", "rows", "first frame", "repaint",
                "resident", "pages", "max shift");
    for (const int size : {50, messages}) {
        const Figures f = measure(size, home.path());
        std::printf("%-10d %8d %11.1f ms %9.2f ms %8.1f MiB %6d %11d px\n", size, f.rows,
                    f.firstFrameMs, f.repaintMs, f.residentMiB, f.pages, f.maxShiftPx);
        std::fflush(stdout);
    }

    constexpr qsizetype kb = 1024;
    const QString words = QStringLiteral("rematch in Word Duel? bring your best words ");
    struct Case {
        const char* name;
        QString body;
    };
    // The ordinary ones first, the space-less megabyte last: before the bound, it may not come
    // back. The longest message anyone can send (4,000 characters) is what a hostile one is
    // compared with, as a long ordinary reply is in Desk's row bench; the short one beside it.
    const Case cases[] = {
        {"ordinary message", QStringLiteral("rematch in Word Duel? I've been practising all week")},
        {"4,000 characters of words", grow(4000, words)},
        {"100 KB of words", grow(100 * kb, words)},
        {"100 KB without a space", QString(100 * kb, u'x')},
        {"1 MB of words", grow(1024 * kb, words)},
        {"1 MB without a space", QString(1024 * kb, u'x')},
    };
    std::printf("\n%-26s %19s %9s %19s %9s %8s %7s %13s %13s\n", "a friend's message (x3)",
                "stall ms med/worst", "cpu med", "resize ms med/worst", "cpu med", "peak MB",
                "name", "x short s/r", "x 4,000 s/r");
    // The medians of the two ordinary messages: stall and resize.
    std::vector<std::pair<double, double>> ordinary;
    for (const Case& c : cases) {
        const bool isOrdinary = ordinary.size() < 2;
        if (!isOrdinary && !QString::fromUtf8(c.name).contains(only))
            continue;
        std::vector<double> stall, stallCpu, resize, resizeCpu, peak;
        qsizetype name = -1;
        for (int run = 0; run < 3; ++run) {
            const Watchdog watchdog(c.name, seconds);
            const Arrival a = arrive(app, c.body, home.path(), seconds * 1000);
            stall.push_back(a.stallMs);
            stallCpu.push_back(a.stallCpuMs);
            resize.push_back(a.resizeMs);
            resizeCpu.push_back(a.resizeCpuMs);
            peak.push_back(a.peakMb);
            name = a.nameChars;
        }
        if (isOrdinary)
            ordinary.emplace_back(median(stall), median(resize));
        std::printf("%-26s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %8.1f %7lld %6.1f %6.1f %6.1f "
                    "%6.1f\n",
                    c.name, median(stall), worst(stall), median(stallCpu), median(resize),
                    worst(resize), median(resizeCpu), worst(peak), static_cast<long long>(name),
                    median(stall) / ordinary[0].first, median(resize) / ordinary[0].second,
                    median(stall) / ordinary.back().first, median(resize) / ordinary.back().second);
        std::fflush(stdout);
    }
    return 0;
}
