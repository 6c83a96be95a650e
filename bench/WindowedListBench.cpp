// The windowed list with a long conversation of simple text rows (word-wrapped labels: long
// lead replies and short bubbles of a person): the time from handing it the rows to its first
// painted frame; the time of one full-viewport repaint (scroll by a page, lay out, paint) while
// paging from the bottom to the top; the resident memory with it open and after the pass.
//
//     WindowedListBench [rows...]     (default: 1000 10000; one size per run keeps RSS apart)

#include "BenchSupport.h"
#include "WindowedList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorb;
using quorb::bench::rssMb;

namespace {

const QString lead = QStringLiteral("lead");
const QString person = QStringLiteral("person");

QString textFor(int i) {
    static const QStringList words =
        QStringLiteral("the list keeps only the rows near the view as widgets "
                       "and the others as heights measured at one width so "
                       "that a long conversation stays light")
            .split(' ');
    const int count = i % 3 == 2 ? 4 + i % 9 : 20 + (i * 37) % 160;
    QString text;
    for (int w = 0; w < count; ++w) {
        text += words[(i + w * 7) % words.size()];
        text += (w % 29 == 28) ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text + QString::number(i);
}

class Conversation : public WindowedListSource {
public:
    explicit Conversation(int size) {
        for (int i = 0; i < size; ++i)
            m_keys.append(QStringLiteral("m%1").arg(i));
    }
    QStringList keys() const override { return m_keys; }
    QString rowKind(const QString& key) const override {
        return key.mid(1).toInt() % 3 == 2 ? person : lead;
    }
    QWidget* createRow(const QString& kind, QWidget* parent) override {
        auto* label = new QLabel;
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        // A selectable label lays its text out through a text document, far dearer than a
        // plain one: QUORB_BENCH_PLAIN_LABELS=1 shows what the list costs without that.
        if (!qEnvironmentVariableIsSet("QUORB_BENCH_PLAIN_LABELS"))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setObjectName(QStringLiteral("text"));
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        if (kind == person) {
            // A bubble on the trailing side.
            label->setAutoFillBackground(true);
            label->setMargin(8);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, QColor(0xdd, 0xe8, 0xff));
            label->setPalette(palette);
            layout->addStretch(1);
            layout->addWidget(label, 3);
        } else {
            layout->addWidget(label);
        }
        return row;
    }
    void bindRow(QWidget* row, const QString& key) override {
        row->findChild<QLabel*>(QStringLiteral("text"))->setText(textFor(key.mid(1).toInt()));
    }

private:
    QStringList m_keys;
};

void run(int size) {
    QElapsedTimer clock;
    clock.start();
    Conversation source(size);
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new WindowedList(&source, &window);
    list->setPadding(QMargins(18, 12, 18, 12));
    layout->addWidget(list);
    window.show();
    list->layoutNow();
    window.repaint();
    const double firstFrame = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    const double openRss = rssMb("VmRSS:");

    std::printf("%6d rows: first frame %7.1f ms, RSS open %6.1f MB\n", size, firstFrame, openRss);
    // From the bottom to the top, then back down: a page per frame (every row in view is new),
    // then a quarter page per frame (as a wheel or a drag scrolls).
    QScrollBar* bar = list->verticalScrollBar();
    for (const int divisor : {1, 4}) {
        std::vector<double> frames;
        std::vector<double> layouts;
        const int step = std::max(1, bar->pageStep() / divisor);
        const int direction = bar->value() > 0 ? -1 : 1;
        for (;;) {
            const int from = bar->value();
            clock.restart();
            bar->setValue(from + direction * step);
            const double layout = double(clock.nsecsElapsed()) / 1e6;
            window.repaint();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
            layouts.push_back(layout);
            if (bar->value() == from || bar->value() == 0 || bar->value() == bar->maximum())
                break;
        }
        std::sort(frames.begin(), frames.end());
        std::sort(layouts.begin(), layouts.end());
        std::printf("        1/%d page steps (%zu frames): frame median %6.2f ms, worst %7.2f ms"
                    " (of which layout median %6.2f ms)\n",
                    divisor, frames.size(), frames[frames.size() / 2], frames.back(),
                    layouts[layouts.size() / 2]);
    }
    std::printf("        RSS after %6.1f MB, peak %6.1f MB, widgets made %d\n", rssMb("VmRSS:"),
                rssMb("VmHWM:"), list->createdRows());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QList<int> sizes = bench::sizesFromArguments(argc, argv, {1000, 10000});
    std::printf("baseline: the application with nothing open, RSS %.1f MB\n", rssMb("VmRSS:"));
    for (int size : sizes)
        run(size);
    return 0;
}
