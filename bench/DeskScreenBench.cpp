// The Desk screen with a long sample conversation (lead replies in Markdown with lists, code and
// tables, and a person's short bubbles), served whole in its first page: the time from the
// model holding the conversation to the first painted frame of the list; the time of one
// full-viewport repaint (scroll by a page, lay out, paint) while paging from the bottom to the
// top; the resident memory with it open and after the pass.
//
//     DeskScreenBench [messages...]     (default: 1000 10000; one size per run keeps RSS apart)
//
// With QUORB_BENCH_GRAB=<folder> it also saves pictures of the screen (outside the timed parts):
// at the bottom when opened, at the top after the page-per-frame pass, and back at the bottom
// (in recycled rows) after the quarter-page pass.

#include "BenchSupport.h"
#include "ConversationPage.h"
#include "DeskModel.h"
#include "DeskView.h"
#include "MockDeskAPI.h"
#include "MockSession.h"
#include "Theme.h"
#include "WindowedList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorb;
using quorb::bench::rssMb;
using namespace quorb::desk;

namespace {

QString leadText(int i) {
    switch (i % 4) {
    case 0:
        return QStringLiteral("I read the **parser** and the `reader` tests. The loop stops at the "
                              "first bad line, so one broken record hides every later one.\n\n"
                              "- keep reading after a bad line\n- count what was skipped\n"
                              "- report the count once\n\nShall I make that change (%1)?")
            .arg(i);
    case 1:
        return QStringLiteral("## Plan %1\n\n1. Move the check into `open()`.\n2. Return early "
                              "when the file is empty.\n\n```cpp\nif (file.size() == 0)\n"
                              "    return {};\nauto rows = read(file);\n```\n\nThe tests still "
                              "pass after that.")
            .arg(i);
    case 2:
        return QStringLiteral("Done. The change touches three files:\n\n| file | lines |\n"
                              "|---|---|\n| reader.cpp | 12 |\n| reader.h | 3 |\n"
                              "| reader_test.cpp | 40 |\n\nNothing else moved (%1).")
            .arg(i);
    default:
        return QStringLiteral("Short answer %1: yes, the cache is cleared on sign-out.").arg(i);
    }
}

QList<DeskMessage> conversation(int size, double now) {
    QList<DeskMessage> messages;
    messages.reserve(size);
    for (int i = 0; i < size; ++i) {
        const double at = now - double(size - i) * 90;
        const QString id = QStringLiteral("m%1").arg(i);
        if (i % 3 == 2) {
            DeskMessage message(
                id, QStringLiteral("Belmo"),
                QStringLiteral("Could you look at the reader once more? (%1)").arg(i), at);
            message.delivery = Delivery::read;
            messages.append(message);
        } else {
            messages.append(DeskMessage(id, QStringLiteral("Claude"), leadText(i), at));
        }
    }
    return messages;
}

// The sample service, but its first page holds the whole conversation.
class WholeConversation : public MockDeskAPI {
public:
    explicit WholeConversation(QList<DeskMessage> messages)
        : MockDeskAPI(0)
        , m_messages(std::move(messages)) {}

protected:
    QCoro::Task<ConversationPage> conversationImpl(std::optional<QString> before,
                                                   CancelToken cancel) override {
        ConversationPage page = co_await MockDeskAPI::conversationImpl(before, cancel);
        if (!before)
            page.messages = m_messages;
        co_return page;
    }

private:
    QList<DeskMessage> m_messages;
};

void grab(QWidget& view, int size, const char* where) {
    const QString folder = qEnvironmentVariable("QUORB_BENCH_GRAB");
    if (folder.isEmpty())
        return;
    QDir(folder).mkpath(QStringLiteral("."));
    view.grab().save(QDir(folder).filePath(
        QStringLiteral("desk-%1-%2.png").arg(size).arg(QLatin1String(where))));
}

// Notes the list's first paint.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void run(int size) {
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    MockSession session({QStringLiteral("desk")});
    const ModuleContext context(&session, Account(QStringLiteral("ada"), QStringLiteral("Ada"), {}),
                                Theme::standard(), [] {});
    DeskView::Services services;
    services.api = std::make_shared<WholeConversation>(conversation(size, now));
    DeskView view(context, std::move(services));
    view.resize(900, 700);
    PaintWatch watch;
    view.list()->viewport()->installEventFilter(&watch);

    // The model holds the conversation: from here to the list's first painted frame.
    QElapsedTimer clock;
    bool ready = false;
    QObject::connect(&view.model(), &DeskModel::timelineChanged, &view, [&] {
        if (!ready && view.model().timeline().size() >= size) {
            ready = true;
            watch.painted = false;
            clock.start();
        }
    });
    view.show();
    while (!ready || !watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstFrame = double(clock.nsecsElapsed()) / 1e6;
    // Let settling end before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double openRss = rssMb("VmRSS:");
    std::printf("%6d messages: first frame %7.1f ms, RSS open %6.1f MB\n", size, firstFrame,
                openRss);
    grab(view, size, "open");

    QScrollBar* bar = view.list()->verticalScrollBar();
    for (const int divisor : {1, 4}) {
        std::vector<double> frames;
        const int step = std::max(1, bar->pageStep() / divisor);
        const int direction = bar->value() > 0 ? -1 : 1;
        for (;;) {
            const int from = bar->value();
            clock.restart();
            bar->setValue(from + direction * step);
            view.list()->layoutNow();
            view.repaint();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (bar->value() == from || bar->value() == 0 || bar->value() == bar->maximum())
                break;
        }
        std::sort(frames.begin(), frames.end());
        std::printf("        1/%d page steps (%zu frames): repaint median %6.2f ms, worst %7.2f"
                    " ms\n",
                    divisor, frames.size(), frames[frames.size() / 2], frames.back());
        grab(view, size, divisor == 1 ? "top" : "bottom");
    }
    std::printf("        RSS after %6.1f MB, peak %6.1f MB, row widgets made %d\n", rssMb("VmRSS:"),
                rssMb("VmHWM:"), view.list()->createdRows());
}

} // namespace

int main(int argc, char** argv) {
    // Each figure as soon as it is known, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const QList<int> sizes = bench::sizesFromArguments(argc, argv, {1000, 10000});
    std::printf("baseline: the application with nothing open, RSS %.1f MB\n", rssMb("VmRSS:"));
    for (int size : sizes)
        run(size);
    return 0;
}
