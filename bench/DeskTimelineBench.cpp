// Merging one event batch of 50 messages (updates of held messages, new lead messages and
// changes of the user's pending messages) into timelines of growing length.

#include "DeskTimeline.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace quorb;
using namespace quorb::desk;

namespace {

DeskMessage lead(const QString& id, const QString& text) {
    return DeskMessage(id, QStringLiteral("Claude"), text, 1.7e9);
}

DeskMessage own(const QString& id, Delivery delivery) {
    DeskMessage m(id, QStringLiteral("Orvid"), QStringLiteral("question ") + id, 1.7e9, {},
                  delivery, id);
    m.pending = true;
    m.sentAt = 1.7e9;
    return m;
}

void applyBatch(benchmark::State& state) {
    const int size = int(state.range(0));
    QList<DeskMessage> list;
    list.reserve(size);
    for (int i = 0; i < size - 3; ++i)
        list.append(lead(QStringLiteral("m%1").arg(i), QStringLiteral("reply %1").arg(i)));
    for (int i = 0; i < 3; ++i)
        list.append(own(QStringLiteral("p%1").arg(i), Delivery::queued));
    DeskTimeline timeline(std::move(list)); // not shared: no copy on the first change

    QRandomGenerator random(7);
    QList<int> updated;
    for (int i = 0; i < 25; ++i)
        updated.append(int(random.bounded(size - 3)));

    QList<DeskMessage> fresh;
    for (int i = 0; i < 20; ++i)
        fresh.append(lead(QStringLiteral("n%1").arg(i), QStringLiteral("new reply")));

    qint64 round = 0;
    const auto makeBatch = [&] {
        DeskEvents batch;
        for (int i : updated)
            batch.messages.append(lead(QStringLiteral("m%1").arg(i),
                                       QStringLiteral("edited %1 %2").arg(i).arg(round)));
        batch.messages.append(fresh);
        const Delivery next = round % 2 ? Delivery::sent : Delivery::delivered;
        for (int i = 0; i < 3; ++i)
            batch.messages.append(own(QStringLiteral("p%1").arg(i), next));
        for (int i = 0; i < 2; ++i)
            batch.messages.append(own(QStringLiteral("p%1").arg(i), next));
        for (int i = 0; i < 3; ++i)
            batch.pending.append(own(QStringLiteral("p%1").arg(i), next));
        ++round;
        return batch;
    };
    // Back to the starting length for the next round.
    const auto restore = [&] {
        for (const DeskMessage& m : fresh)
            timeline.remove(m.key);
        return timeline.size() == size;
    };

    // One round outside the measurement: the list grows its storage once, then keeps it.
    timeline.apply(makeBatch(), 1.7e9 + 60);
    restore();

    for (auto _ : state) {
        state.PauseTiming();
        const DeskEvents batch = makeBatch();
        state.ResumeTiming();

        timeline.apply(batch, 1.7e9 + 60);

        state.PauseTiming();
        if (!restore())
            state.SkipWithError("the timeline changed its length");
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(applyBatch)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
