// The "@" completion of the Desk compose bar against the service stand-in: the time from a
// keystroke after "@" to the list of paths on screen (debounce, request over TLS, reply,
// items, rows laid out and painted), for a workspace of 20,000 files and, as the baseline in
// the same run, one of 20 files.
//
//     DeskPathCompletionBench [rounds]     (default: 40 per workspace)

#include "CompletionList.h"
#include "DeskCompletions.h"
#include "LiveSession.h"
#include "ServiceStandIn.h"
#include "StandInDesk.h"
#include "StandInSession.h"
#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorb;
using namespace quorb::desk;

namespace {

// A plausible tree: folders by area, files by kind.
QStringList workspace(int files) {
    static const QStringList areas{"src", "docs", "tests", "scripts", "assets", "lib", "tools"};
    static const QStringList kinds{".cpp", ".h", ".md", ".json", ".ts", ".png"};
    QStringList paths;
    paths.reserve(files);
    for (int i = 0; paths.size() < files; ++i) {
        const QString area = areas[i % areas.size()];
        const QString folder = QStringLiteral("%1/part%2/").arg(area).arg(i / 97);
        if (i % 50 == 0)
            paths.append(folder);
        paths.append(folder + QStringLiteral("file%1%2").arg(i).arg(kinds[i % kinds.size()]));
    }
    paths.resize(files);
    return paths;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    standin::ServiceStandIn standIn;
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.errorString()));
        return 1;
    }
    std::unique_ptr<LiveSession> session = standin::signedInSession(
        standIn, QStringLiteral("ada"), home.path() + QStringLiteral("/session"));

    DeskCompletions completions(DeskAPI::forSession(*session));
    CompletionList list(completions, Theme::standard());
    list.resize(520, 6 * 22);
    list.show();

    // The letters a user types after "@"; each begins many paths of the big workspace.
    const QStringList firsts{"s", "d", "t", "l", "a", "sc", "src/part1", "docs/part2"};
    std::printf("%-12s %8s %10s %10s %10s %8s\n", "workspace", "rounds", "median ms", "p90 ms",
                "max ms", "items");
    for (const int size : {20, 20000}) {
        standIn.part<standin::StandInDesk>().paths = workspace(size);
        std::vector<double> times;
        qsizetype items = 0;
        for (int r = 0; r < rounds; ++r) {
            // Start from a draft with no "@" word, as after sending.
            completions.update(QStringLiteral("see "), 4, true);
            QCoreApplication::processEvents();
            const QString draft = QStringLiteral("see @") + firsts[r % firsts.size()];
            QElapsedTimer timer;
            QEventLoop loop;
            bool shown = false;
            const auto connection =
                QObject::connect(&completions, &DeskCompletions::itemsChanged, &loop, [&] {
                    if (completions.items().isEmpty())
                        return;
                    // Laid out and painted before counting.
                    list.repaint();
                    shown = true;
                    loop.quit();
                });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            timer.start();
            completions.update(draft, draft.size(), true);
            if (!shown)
                loop.exec();
            QObject::disconnect(connection);
            if (!shown) {
                std::fprintf(stderr, "no list for %s\n", qPrintable(draft));
                continue;
            }
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            items = std::max(items, completions.items().size());
        }
        std::printf("%-12d %8zu %10.1f %10.1f %10.1f %8lld\n", size, times.size(), median(times),
                    percentile(times, 0.9),
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()),
                    qlonglong(items));
    }
    std::printf("debounce included: %.0f ms\n", DeskCompletions::debounce * 1000);
    return 0;
}
