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
// Then Enter in the composer beside a friend's 1 MB message (of words, and without a space):
// the longest stall from the key until the service's copy is painted, for a plain message and
// for a reply to the long one, in the same thread; the goal for the reply: under 50 ms and at
// most twice the plain send. Last, the first opening of a thread that holds five 1 MB
// messages (its longest stall; the goal is under 50 ms), and the memory that costs: the growth
// of the peak while each of them is shown and five short messages arrive, and what stays
// held once the thread is left for another and once the screen is closed, as the resident set
// after the heap is trimmed and as the heap's bytes in use. The goal: at most 4 MB per 1 MB of
// text once shown and left (the text itself, kept once, is 2 MiB in UTF-16).
//
// Run under a display or offscreen:
//     QT_QPA_PLATFORM=offscreen build/bench/MessagesThreadBench [messages [seconds [name]]]
// seconds: how long one message may take before the run gives up on it (default 120); name:
// only the cases whose name holds it ("reply", "opening", ...), besides the ordinary arriving
// ones.

#include "BenchSupport.h"
#include "ComposeActivity.h"
#include "ComposerField.h"
#include "HeapPolicy.h"
#include "Inbox.h"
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
#include <QKeyEvent>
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
#include <malloc.h>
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

// Notes when the words of a `wanted` message are painted.
class PaintWatch : public QObject {
public:
    std::function<bool(const SMessage&)> wanted = [](const SMessage&) { return false; };
    bool painted = false;

    void watchFor(const QString& id) {
        wanted = [id](const SMessage& m) { return m.id == id; };
        painted = false;
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !qobject_cast<MessageText*>(object))
            return false;
        for (QObject* above = object->parent(); above; above = above->parent()) {
            if (auto* row = qobject_cast<MessageRow*>(above)) {
                painted = painted || wanted(row->data().m);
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

// The heap's bytes in use in MiB, as the allocator counts them, whatever the resident set still
// keeps of freed pages.
double heapMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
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

// The Messages screen of ada, signed in at a service on a thread of its own, as another machine
// would be: the conversation with bea holds 50 ordinary messages, then bea's `extra` ones; the
// one with cid holds three.
struct LiveScreen {
    ServiceThread service;
    QString chat;
    QString other;
    std::unique_ptr<LiveSession> session;
    std::unique_ptr<Screen> screen;

    LiveScreen(const QString& home, const QStringList& extra = {}) {
        QString hostAndPort;
        QByteArray token;
        service.run([&] {
            auto& social = service.standIn().part<standin::StandInMessages>();
            social.historyPageSize = 100;
            social.befriend("ada", "bea");
            social.befriend("ada", "cid");
            chat = social.conversation("ada", "bea");
            other = social.conversation("ada", "cid");
            postThread(social, chat, 50);
            for (const QString& body : extra)
                social.post(chat, QStringLiteral("bea"), body);
            postThread(social, other, 3);
            hostAndPort = service.standIn().hostAndPort();
            token = service.standIn().createSession(QStringLiteral("ada"));
        });
        SessionStore store(home + QStringLiteral("/live-session"), SessionStore::Secrets::none);
        const ServiceOrigin origin = ServiceOrigin::parse(hostAndPort);
        store.save(QString::fromLatin1(token), origin);
        session = std::make_unique<LiveSession>(std::move(store), origin);
        screen = std::make_unique<Screen>(session.get(), hostAndPort);
        screen->cycle();
    }

    MessagesModel& model() const { return *screen->model; }
    // Opens the conversation with bea and lets it settle.
    void openChat() {
        model().setOpen(chat);
        spin([&] { return model().shown(chat).size() >= 50; });
        spin([] { return false; }, 300); // the thread painted and settled
    }
};

// A friend's message `body` arriving in the open thread of 50 messages, then the window resized
// while it shows.
Arrival arrive(ProbedApplication& app, const QString& body, const QString& home, int timeoutMs) {
    LiveScreen live(home);
    live.openChat();
    ServiceThread& service = live.service;
    Screen& screen = *live.screen;
    const QString chat = live.chat;

    PaintWatch watch;
    app.installEventFilter(&watch);
    Arrival out;
    // The arrival: the friend posts, the next cycle brings the message.
    resetPeak();
    const double before = rssMb("VmRSS:");
    app.restart();
    const QString id = service.run([&] {
        auto& social = service.standIn().part<standin::StandInMessages>();
        return social.post(chat, QStringLiteral("bea"), body).value("id").toString();
    });
    watch.watchFor(id);
    screen.cycle();
    if (!spin([&] { return watch.painted; }, timeoutMs))
        return out;
    out.stallMs = app.longestMs;
    out.stallCpuMs = app.longestCpuMs;
    out.peakMb = rssMb("VmHWM:") - before;
    if (MessageRow* row = screen.view->pane()->list()->row(id)) {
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

struct Sending {
    double stallMs = -1;
    double stallCpuMs = -1;
};

// Enter pressed on `text` in the composer of the open thread, as a reply to `to` when given
// (chosen with "Reply" in its row's menu first): the longest the interface stands still from
// the key until the service's copy of the message is painted.
Sending sendOnce(ProbedApplication& app, LiveScreen& live, const QString& text,
                 const std::optional<SMessage>& to, int timeoutMs) {
    ThreadPane* pane = live.screen->view->pane();
    if (to) {
        MessageRow* row = pane->list()->row(to->key());
        const QList<PopUpMenu::Item> items = row ? row->menuItems() : QList<PopUpMenu::Item>();
        if (items.isEmpty() || items.first().title != QLatin1String("Reply"))
            return {};
        items.first().action();
    }
    pane->field()->setPlainText(text);
    spin([] { return false; }, 100);

    PaintWatch watch;
    watch.wanted = [&text](const SMessage& m) {
        return !m.id.startsWith(QLatin1String(Inbox::localPrefix)) && m.body &&
               m.body->endsWith(text);
    };
    app.installEventFilter(&watch);
    app.restart();
    QCoreApplication::postEvent(pane->field(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return,
                                                             Qt::NoModifier, QStringLiteral("\r")));
    if (!spin([&] { return watch.painted && live.model().outbox().isEmpty(); }, timeoutMs))
        return {};
    spin([] { return false; }, 100); // what the send leaves to lay out
    return {app.longestMs, app.longestCpuMs};
}

struct Opening {
    double stallMs = -1;
    double stallCpuMs = -1;
    double peakMb = 0;
    // Held once every long message was shown and the thread left (another one open), and once
    // the screen is gone: the resident set after the heap is trimmed, and the heap's bytes.
    double leftMb = 0;
    double leftHeapMb = 0;
    double goneMb = 0;
    double goneHeapMb = 0;
};

// The first opening of the thread with bea that holds `bodies` after 50 ordinary messages; then
// each of them brought into view, five short messages arriving, the thread left for another,
// and the screen closed.
Opening openOnce(ProbedApplication& app, const QStringList& bodies, const QString& home,
                 int timeoutMs) {
    Opening out;
    LiveScreen live(home, bodies);
    QStringList keys;
    live.service.run([&] {
        for (const QJsonObject& m :
             live.service.standIn().part<standin::StandInMessages>().messages(live.chat)) {
            if (bodies.contains(m.value("body").toString()))
                keys.append(m.value("id").toString());
        }
    });
    spin([] { return false; }, 300);
    MessagesModel& model = live.model();
    malloc_trim(0);
    const double before = rssMb("VmRSS:");
    const double heapBefore = heapMb();
    resetPeak();

    PaintWatch watch;
    watch.watchFor(keys.last());
    app.installEventFilter(&watch);
    app.restart();
    model.setOpen(live.chat);
    if (!spin([&] { return watch.painted; }, timeoutMs))
        return out;
    spin([] { return false; }, 300); // the thread laid out and settled
    out.stallMs = app.longestMs;
    out.stallCpuMs = app.longestCpuMs;

    ThreadList* list = live.screen->view->pane()->list();
    for (const QString& key : std::as_const(keys)) {
        watch.watchFor(key);
        list->view()->scrollToKey(key, WindowedList::Anchor::top);
        spin([&] { return watch.painted; }, timeoutMs);
    }
    // Short messages arrive while it is open: each brings the thread's newest page again.
    for (int i = 0; i < 5; ++i) {
        const QString id = live.service.run([&] {
            auto& social = live.service.standIn().part<standin::StandInMessages>();
            return social.post(live.chat, QStringLiteral("bea"), QStringLiteral("ping"))
                .value("id")
                .toString();
        });
        watch.watchFor(id);
        live.screen->cycle();
        spin([&] { return watch.painted; }, timeoutMs);
    }
    model.setOpen(live.other);
    spin([&] { return !model.shown(live.other).isEmpty(); });
    spin([] { return false; }, 300);
    out.peakMb = rssMb("VmHWM:") - before;
    malloc_trim(0);
    out.leftMb = rssMb("VmRSS:") - before;
    out.leftHeapMb = heapMb() - heapBefore;

    live.screen->view.reset();
    spin([] { return false; }, 300);
    malloc_trim(0);
    out.goneMb = rssMb("VmRSS:") - before;
    out.goneHeapMb = heapMb() - heapBefore;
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
    // As the application's heap is.
    HeapPolicy::apply();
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

    // Sending beside a 1 MB message of the friend's: a plain message, then a reply to it, in
    // the same thread. The goal for the reply: under 50 ms and at most twice the plain send.
    struct LongCase {
        const char* name;
        const char* reply;
        QString body;
    };
    const LongCase longOnes[] = {
        {"plain send (1 MB of words)", "reply to a 1 MB message", grow(1024 * kb, words)},
        {"plain send (1 MB without a space)", "reply to a 1 MB message without a space",
         QString(1024 * kb, u'x')},
    };
    std::printf("\n%-42s %19s %9s %8s\n", "sending beside a friend's 1 MB message (x3)",
                "stall ms med/worst", "cpu med", "x plain");
    for (const LongCase& c : longOnes) {
        if (!QString::fromUtf8(c.reply).contains(only))
            continue;
        std::vector<double> plain, plainCpu, reply, replyCpu;
        for (int run = 0; run < 3; ++run) {
            const Watchdog watchdog(c.reply, seconds);
            LiveScreen live(home.path(), {c.body});
            live.openChat();
            std::optional<SMessage> target;
            for (const SMessage& m : live.model().shown(live.chat)) {
                if (m.body == c.body)
                    target = m;
            }
            const Sending p = sendOnce(app, live, QStringLiteral("see you at eight"), std::nullopt,
                                       seconds * 1000);
            const Sending r =
                sendOnce(app, live, QStringLiteral("fine, bring yours"), target, seconds * 1000);
            plain.push_back(p.stallMs);
            plainCpu.push_back(p.stallCpuMs);
            reply.push_back(r.stallMs);
            replyCpu.push_back(r.stallCpuMs);
        }
        std::printf("%-42s %9.1f %9.1f %9.1f\n", c.name, median(plain), worst(plain),
                    median(plainCpu));
        std::printf("%-42s %9.1f %9.1f %9.1f %8.1f\n", c.reply, median(reply), worst(reply),
                    median(replyCpu), median(reply) / median(plain));
        std::fflush(stdout);
    }

    // The first opening of a thread that holds five 1 MB messages (of words and without a
    // space, in turn), each then shown, the thread left for another and the screen closed:
    // what stays held, against the text's own 2 MiB each (UTF-16). The goals: under 50 ms, and
    // at most 4 MB kept per 1 MB of text once shown and left.
    if (QStringLiteral("opening five 1 MB messages").contains(only)) {
        QStringList five;
        for (int i = 0; i < 5; ++i) {
            // Told apart by their first character.
            const QString start = QString::number(i);
            const qsizetype rest = 1024 * kb - start.size();
            five.append(start + (i % 2 ? QString(rest, u'x') : grow(rest, words)));
        }
        std::printf("\n%-34s %19s %9s %8s %19s %9s %19s\n", "opening five 1 MB messages (x3)",
                    "stall ms med/worst", "cpu med", "peak MB", "left MB rss/heap", "per 1 MB",
                    "closed MB rss/heap");
        std::vector<double> stall, stallCpu, peak, left, leftHeap, gone, goneHeap;
        for (int run = 0; run < 3; ++run) {
            const Watchdog watchdog("opening five 1 MB messages", seconds);
            const Opening o = openOnce(app, five, home.path(), seconds * 1000);
            stall.push_back(o.stallMs);
            stallCpu.push_back(o.stallCpuMs);
            peak.push_back(o.peakMb);
            left.push_back(o.leftMb);
            leftHeap.push_back(o.leftHeapMb);
            gone.push_back(o.goneMb);
            goneHeap.push_back(o.goneHeapMb);
        }
        std::printf("%-34s %9.1f %9.1f %9.1f %8.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n",
                    "first opening", median(stall), worst(stall), median(stallCpu), worst(peak),
                    median(left), median(leftHeap), median(left) / 5, median(gone),
                    median(goneHeap));
        std::fflush(stdout);
    }
    return 0;
}
