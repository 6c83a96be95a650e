// One message bound to its transcript row, as the conversation list shows it: bind, the height
// at the list's width, the row laid out at that height, its first screenful painted and its
// accessible name, as a screen reader asks for it. Hostile messages of about 1 MB each (wide
// and long tables, deep lists and quotes, thousands of code fences, long lines, inline syntax
// that never closes or closes at once, all of it mixed; the inline cases from the lead and from
// a person) beside ordinary Markdown: one ordinary reply and the 200 KB reply corpus of
// MarkdownBench as one message. Every bind is cold: the render caches are emptied before it, as
// for a message seen for the first time.
//
// Build it in a folder of its own and run it on the offscreen platform:
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORB_BENCH=ON
//         -DQUORB_TESTS=OFF
//     cmake --build build-bench -j3 --target MarkdownRowBench
//     QT_QPA_PLATFORM=offscreen build-bench/bench/MarkdownRowBench [runs [name]]
//
// runs: how many timed binds per case (default 7); name: only the cases whose name holds it.
//
// Time is the wall time of the bind and the interface thread's processor time (the median and the
// worst of the runs), each run after the heap has grown for the case once; "x corpus" is a
// case's median over that of the 200 KB corpus in the same run. Memory is what the process's
// resident set grew by while binding with the freed memory given back first: its peak (reset
// before the run) and what stays held with the row bound. "name" is the length of the
// accessible name in characters.

#include "Accessibility.h"
#include "BenchSupport.h"
#include "DeskRow.h"
#include "MDCache.h"
#include "Theme.h"
#include "TranscriptRow.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quorb;
using namespace quorb::desk;
using quorb::bench::rssMb;

namespace {

constexpr qsizetype megabyte = 1024 * 1024;
constexpr int width = 700;
constexpr int screen = 900;

// Repeats `piece(i)` until the text holds `bytes` of UTF-8 (the pieces are ASCII).
QString grow(qsizetype bytes, const std::function<QString(int)>& piece) {
    QString text;
    text.reserve(bytes + 256);
    for (int i = 0; text.size() < bytes; ++i)
        text += piece(i);
    return text;
}

struct Case {
    const char* name;
    QString text;
    QString speaker = QStringLiteral("Claude");
};

QList<Case> cases() {
    QList<Case> list;
    // The corpus first: every other case is measured against it.
    list.append({"ordinary: 200 KB corpus", grow(200 * 1024, bench::ordinaryMarkdownReply)});
    list.append({"ordinary: one reply", bench::ordinaryMarkdownReply(0)});
    list.append({"wide table (one 1 MB row)",
                 QStringLiteral("|") + grow(megabyte, [](int) { return QStringLiteral("a|"); })});
    list.append({"long table (2 columns)", grow(megabyte, [](int i) {
                     return i == 1 ? QStringLiteral("|---|---|\n")
                                   : QStringLiteral("| cell %1 | **bold** `code` |\n").arg(i);
                 })});
    list.append({"largest drawn table (64 x 31)", [] {
                     QString text;
                     for (int r = 0; r < 31; ++r) {
                         text += u'|';
                         for (int c = 0; c < 64; ++c)
                             text += QStringLiteral(" r%1c%2 *x* |").arg(r).arg(c);
                         text += u'\n';
                         if (r == 0)
                             text += QStringLiteral("|") + QStringList(64, "---").join(u'|') +
                                     QStringLiteral("|\n");
                     }
                     return text;
                 }()});
    list.append({"deep lists", grow(megabyte, [](int i) {
                     return QString((i % 5) * 2, u' ') +
                            QStringLiteral("- item %1 with **bold**\n").arg(i);
                 })});
    list.append({"deep quotes (one 1 MB quote)", grow(megabyte, [](int i) {
                     return QStringLiteral("> > > quoted line %1 with *emphasis*\n").arg(i);
                 })});
    list.append({"thousands of code fences", grow(megabyte, [](int i) {
                     return QStringLiteral("```py\nx = %1  # n\n```\n").arg(i);
                 })});
    list.append({"long line (one 1 MB paragraph)", grow(megabyte, [](int i) {
                     return QStringLiteral("word%1 **strong** `c` ").arg(i % 10);
                 })});
    list.append({"long code line (1 MB)", QStringLiteral("```js\n") + grow(megabyte, [](int i) {
                                              return QStringLiteral("f(%1);").arg(i % 10);
                                          }) + QStringLiteral("\n```\n")});
    list.append({"blank-line paragraphs",
                 grow(megabyte, [](int i) { return QStringLiteral("p%1\n\n").arg(i); })});
    list.append({"a person's bubble (1 MB)",
                 grow(megabyte, [](int i) { return QStringLiteral("say **%1** `x` ").arg(i); }),
                 QStringLiteral("Belmo")});
    list.append({"62 x 31 long cells (table text)", [] {
                     QString text;
                     for (int r = 0; r < 31; ++r)
                         text += u'|' + QStringList(62, QString(300, u'c')).join(u'|') +
                                 QStringLiteral("|\n");
                     return text;
                 }()});
    // Inline syntax that never closes, from the lead and from a person.
    const QList<Case> inline_ = {
        {"link brackets",
         QString(megabyte / 2, u'[') + QStringLiteral("](x)") + QString(megabyte / 2, u']')},
        {"backtick runs",
         grow(megabyte, [](int i) { return QString(i % 64 + 1, u'`') + QStringLiteral("a"); })},
        {"[a]( repeated", grow(megabyte, [](int) { return QStringLiteral("[a]("); })},
        {"**a repeated", grow(megabyte, [](int) { return QStringLiteral("**a"); })},
        // Code spans one after another: thousands of them in what a row draws.
        {"`a repeated", grow(megabyte, [](int) { return QStringLiteral("`a "); })},
    };
    for (const Case& c : inline_)
        list.append(c);
    static QList<QByteArray> personNames;
    for (const Case& c : inline_) {
        personNames.append(QByteArray(c.name) + ", a person's");
        list.append({personNames.last().constData(), c.text, QStringLiteral("Belmo")});
    }
    list.append({"mixed hostile", grow(megabyte, [](int i) {
                     switch (i % 6) {
                     case 0:
                         return QStringLiteral("|") + QStringList(200, "w").join(u'|') + "|\n\n";
                     case 1:
                         return QStringLiteral("        - deep %1\n> quote %1\n").arg(i);
                     case 2:
                         return QStringLiteral("```\ncode %1\n```\n").arg(i);
                     case 3:
                         return QString(3000, u'x') + QStringLiteral("\n\n");
                     case 4:
                         return QStringLiteral("# heading %1\n").arg(i);
                     default:
                         return bench::ordinaryMarkdownReply(i);
                     }
                 })});
    return list;
}

void clearCaches() {
    MDCache::blocks().clear();
    MDCache::inlines().clear();
    MDCache::codes().clear();
}

// Resets the kernel's count of the peak resident set to the present one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The interface thread's own processor time in ms: on a busy machine, unlike wall time, it
// leaves out what other processes take.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Run {
    double ms = 0;
    double cpuMs = 0;
    double peakMb = 0;
    double heldMb = 0;
    int height = 0;
    qsizetype nameChars = 0;
};

// One cold bind. With `memory`, freed memory goes back to the system first, so that what the
// bind takes shows as growth of the resident set (the timed runs leave the heap as it is).
Run bindOnce(const Case& c, bool memory) {
    clearCaches();
    const double now = 1780000000;
    const DeskMessage message(QStringLiteral("m1"), c.speaker, c.text, now);
    QImage image(width, screen, QImage::Format_ARGB32_Premultiplied);
    if (memory)
        malloc_trim(0);
    resetPeak();
    const double before = rssMb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadMs();
    Run run;
    {
        TranscriptRow row(Theme::standard());
        row.bind(DeskRow{message, std::nullopt, true, true}, std::nullopt, false);
        run.height = row.heightForWidth(width);
        row.setGeometry(0, 0, width, run.height);
        QPainter painter(&image);
        row.render(&painter, QPoint(), QRegion(0, 0, width, screen));
        painter.end();
        run.nameChars = QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name).size();
        run.ms = double(clock.nsecsElapsed()) / 1e6;
        run.cpuMs = threadMs() - cpu;
        run.peakMb = rssMb("VmHWM:") - before;
        run.heldMb = rssMb("VmRSS:") - before;
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    Accessibility::install();
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Fonts and styles load once, outside every figure.
    bindOnce({"warm-up", bench::ordinaryMarkdownReply(0)}, false);
    std::printf("%-38s %6s %17s %17s %15s %7s %7s %7s %6s\n", "message (cold bind, 700 px)", "KB",
                "wall ms med/worst", "cpu ms med/worst", "x corpus w/cpu", "peak MB", "held MB",
                "height", "name");
    double corpusWall = 0;
    double corpusCpu = 0;
    for (const Case& c : cases()) {
        const bool corpus = QString::fromUtf8(c.name).startsWith(QStringLiteral("ordinary: 200"));
        if (!corpus && !QString::fromUtf8(c.name).contains(only))
            continue;
        bindOnce(c, false); // the heap grown for this size once, outside the figures
        std::vector<double> wall;
        std::vector<double> cpu;
        Run last;
        for (int i = 0; i < runs; ++i) {
            last = bindOnce(c, false);
            wall.push_back(last.ms);
            cpu.push_back(last.cpuMs);
        }
        const Run memory = bindOnce(c, true);
        if (corpus) {
            corpusWall = median(wall);
            corpusCpu = median(cpu);
        }
        std::printf("%-38s %6.0f %8.1f %8.1f %8.1f %8.1f %7.2f %7.2f %7.1f %7.1f %7d %6lld\n",
                    c.name, double(c.text.toUtf8().size()) / 1024, median(wall),
                    *std::max_element(wall.begin(), wall.end()), median(cpu),
                    *std::max_element(cpu.begin(), cpu.end()), median(wall) / corpusWall,
                    median(cpu) / corpusCpu, memory.peakMb, memory.heldMb, last.height,
                    static_cast<long long>(last.nameChars));
    }
    return 0;
}
