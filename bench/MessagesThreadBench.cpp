// The Messages thread pane on a long conversation served by the service stand-in: the time from
// opening the conversation to its first painted frame, the repaint time of one scroll step, the
// resident memory once every page is loaded, and how far the first visible row moves when an
// older page arrives above it (the goal is 0 px). A 50-message thread, measured in the same
// run, is the baseline. Run under a display or offscreen:
//     QT_QPA_PLATFORM=offscreen build/bench/MessagesThreadBench [messages]

#include "BenchSupport.h"
#include "ComposeActivity.h"
#include "LiveSession.h"
#include "MessagesModel.h"
#include "MessagesRoute.h"
#include "MessagesView.h"
#include "ServiceStandIn.h"
#include "StandInCertificate.h"
#include "StandInMessages.h"
#include "StandInSession.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quorb;
using namespace quorb::messages;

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
    for (int i = 0; i < messages; ++i)
        social.post(chat, i % 4 ? "bea" : "ada",
                    QStringLiteral("message %1 with a few words to wrap").arg(i));
    auto session =
        standin::signedInSession(standIn, QStringLiteral("ada"), home + QStringLiteral("/session"));

    double clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    CancelToken stop;
    MessagesModel::Environment env;
    env.now = [&] { return clock; };
    env.sleep = [&](double seconds, CancelToken) -> QCoro::Task<void> {
        clock += seconds;
        stop.cancel();
        co_return;
    };
    env.isActive = [] { return false; };
    env.openUrl = [](const QUrl&) {};
    env.origin = ServiceOrigin::parse(standIn.hostAndPort());
    auto model = std::make_unique<MessagesModel>(
        SocialCalls::from(session.get()), [] {}, false, env);
    MessagesModel* m = model.get();
    MessagesRoute route;
    ComposeActivity drafts;
    MessagesView view(std::move(model), route, &drafts, Theme::standard(),
                      MessagesView::Options{false, QStringLiteral("quorb.example")});
    view.resize(1100, 800);
    view.show();
    bool done = false;
    runOnce(m, stop, &done);
    spin([&] { return done; });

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
    out.residentMiB = bench::rssMb();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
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
    return 0;
}
