// Merging one event batch of 50 messages (updates of held messages, new lead messages and
// changes of the user's pending messages) into timelines of growing length: straight into the
// timeline, and through the conversation model as a streamed batch, up to the moment its
// coalesced change signal has gone out. The "Unchanged" cases merge a batch that repeats what
// the list already holds.
//
// `applyBatch` takes the new messages out again after each round, so every round inserts the
// same ids into warm indexes. The model keeps what it is given, so `modelBatch` inserts new ids
// every round into indexes that grow; `applyGrowingBatch` does the same straight into the
// timeline and is the yardstick for what the model adds.

#include "DeskModel.h"
#include "DeskTimeline.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <memory>

using namespace quorb;
using namespace quorb::desk;

namespace {

constexpr double batchTime = 1.7e9 + 60;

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

QList<DeskMessage> conversation(int size) {
    QList<DeskMessage> list;
    list.reserve(size);
    for (int i = 0; i < size - 3; ++i)
        list.append(lead(QStringLiteral("m%1").arg(i), QStringLiteral("reply %1").arg(i)));
    for (int i = 0; i < 3; ++i)
        list.append(own(QStringLiteral("p%1").arg(i), Delivery::queued));
    return list;
}

// The batches of one benchmark: 25 edits of random held messages, 20 new lead messages, and
// the pending messages moving on by one delivery state (three of them repeated).
struct Batches {
    int size;
    QList<int> updated;
    QList<DeskMessage> fresh;
    qint64 round = 0;

    explicit Batches(int size)
        : size(size) {
        QRandomGenerator random(7);
        for (int i = 0; i < 25; ++i)
            updated.append(int(random.bounded(size - 3)));
    }

    // `prefix` names this round's new messages; empty: the same ones every round.
    DeskEvents next(const QString& prefix = {}) {
        fresh.clear();
        for (int i = 0; i < 20; ++i)
            fresh.append(lead(QStringLiteral("n%1%2").arg(prefix).arg(i), QStringLiteral("new")));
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
    }

    // What the list holds after `next()`: every message of it once more, nothing new.
    DeskEvents same(const DeskTimeline& timeline) const {
        DeskEvents batch;
        for (int i : updated)
            batch.messages.append(*timeline.message(QStringLiteral("m%1").arg(i)));
        for (int i = 0; i < 3; ++i)
            batch.pending.append(*timeline.message(QStringLiteral("p%1").arg(i)));
        batch.messages.append(batch.pending);
        return batch;
    }
};

void applyBatch(benchmark::State& state) {
    const int size = int(state.range(0));
    DeskTimeline timeline(conversation(size)); // not shared: no copy on the first change
    Batches batches(size);

    // Back to the starting length for the next round.
    const auto restore = [&] {
        for (const DeskMessage& m : batches.fresh)
            timeline.remove(m.key);
        return timeline.size() == size;
    };

    // One round outside the measurement: the list grows its storage once, then keeps it.
    timeline.apply(batches.next(), batchTime);
    restore();

    for (auto _ : state) {
        state.PauseTiming();
        const DeskEvents batch = batches.next();
        state.ResumeTiming();

        timeline.apply(batch, batchTime);

        state.PauseTiming();
        if (!restore())
            state.SkipWithError("the timeline changed its length");
        state.ResumeTiming();
    }
}

// As `applyBatch`, but the new messages stay, each round bringing new ones, as they do through
// the model (`modelBatch`), which has no way to take them out again.
void applyGrowingBatch(benchmark::State& state) {
    const int size = int(state.range(0));
    const QList<DeskMessage> messages = conversation(size);
    // Copied element by element, so that no change has to detach a list shared with `messages`.
    const auto fresh = [&] {
        return std::make_unique<DeskTimeline>(QList<DeskMessage>(messages.begin(), messages.end()));
    };
    auto timeline = fresh();
    Batches batches(size);
    const int renewAt = size + std::max(size / 10, 200);
    qint64 round = 0;
    timeline->apply(batches.next(QStringLiteral("r%1-").arg(round++)), batchTime);

    for (auto _ : state) {
        state.PauseTiming();
        if (timeline->size() >= renewAt)
            timeline = fresh();
        const DeskEvents batch = batches.next(QStringLiteral("r%1-").arg(round++));
        state.ResumeTiming();

        timeline->apply(batch, batchTime);
    }
}

void applyUnchangedBatch(benchmark::State& state) {
    const int size = int(state.range(0));
    DeskTimeline timeline(conversation(size));
    Batches batches(size);
    timeline.apply(batches.next(), batchTime);
    const DeskEvents batch = batches.same(timeline);
    const DeskTimeline before = timeline;
    timeline.apply(batch, batchTime);
    if (!(timeline == before))
        state.SkipWithError("the repeated batch changed the timeline");

    for (auto _ : state)
        timeline.apply(batch, batchTime);
}

// A Desk service holding one long conversation whose stream stays open: the benchmark pushes
// each batch into it.
class StreamingDeskAPI : public DeskAPI {
public:
    ConversationPage page;
    DeskEventWriter writer;

protected:
    QCoro::Task<ConversationPage> conversationImpl(std::optional<QString>, CancelToken) override {
        co_return page;
    }
    QCoro::Task<DeskEvents> eventsImpl(std::optional<QString>, CancelToken cancel) override {
        co_await ContinuousClock::sleep(3600, cancel);
        co_return DeskEvents();
    }
    DeskEventStream streamImpl(std::optional<QString>) override {
        auto [stream, writer] = DeskEventStream::create();
        this->writer = writer;
        return std::move(stream);
    }
    QCoro::Task<SendReceipt> sendImpl(QString, std::optional<QString>, std::optional<QString>, bool,
                                      CancelToken) override {
        co_return SendReceipt();
    }
    QCoro::Task<void> changeQueuedImpl(QString, QueuedAction, std::optional<QString>,
                                       CancelToken) override {
        co_return;
    }
    QCoro::Task<QString> uploadImpl(QByteArray, QString, CancelToken) override {
        co_return QString();
    }
    QCoro::Task<QStringList> pathsImpl(QString, CancelToken) override { co_return QStringList(); }
    QCoro::Task<QList<DeskSession>> sessionsImpl(CancelToken) override {
        co_return QList<DeskSession>();
    }
    QCoro::Task<ConversationPage> sessionConversationImpl(QString, CancelToken) override {
        co_return ConversationPage();
    }
    QCoro::Task<QList<DeskSkill>> skillsImpl(CancelToken) override { co_return QList<DeskSkill>(); }
    QCoro::Task<DeskUsage> usageImpl(CancelToken) override { co_return DeskUsage(); }
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "DeskTimelineBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One model following the conversation, with the stream open.
struct Following {
    std::shared_ptr<StreamingDeskAPI> api = std::make_shared<StreamingDeskAPI>();
    std::unique_ptr<DeskModel> model;
    int batchesTaken = 0;

    explicit Following(const QList<DeskMessage>& messages) {
        api->page.messages = messages;
        api->page.rev = QStringLiteral("r0");
        const auto still = [](double, CancelToken) -> QCoro::Task<void> { co_return; };
        DeskModel::Clock clock{[] { return batchTime; }, still};
        model = std::make_unique<DeskModel>(api, QStringLiteral("Orvid"), nullptr, nullptr, still,
                                            nullptr, clock);
        // Every batch counts its arrivals, so this marks the end of `take`.
        QObject::connect(model.get(), &DeskModel::arrivalsChanged, [this] { ++batchesTaken; });
        model->run();
        while (!model->live())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Hands the model one batch and returns once it has taken it and its signals have gone out.
    void take(DeskEvents batch) {
        const int before = batchesTaken;
        api->writer.yield(std::move(batch));
        while (batchesTaken == before)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

void modelBatch(benchmark::State& state) {
    application();
    const int size = int(state.range(0));
    const QList<DeskMessage> messages = conversation(size);
    auto following = std::make_unique<Following>(messages);
    Batches batches(size);
    // Nothing can take messages out of the model's timeline: a fresh model takes over once the
    // new ones have made it a tenth longer.
    const int renewAt = size + std::max(size / 10, 200);
    qint64 round = 0;
    following->take(batches.next(QStringLiteral("r%1-").arg(round++)));

    for (auto _ : state) {
        state.PauseTiming();
        if (following->model->timeline().size() >= renewAt)
            following = std::make_unique<Following>(messages);
        DeskEvents batch = batches.next(QStringLiteral("r%1-").arg(round++));
        state.ResumeTiming();

        following->take(std::move(batch));
    }
}

void modelUnchangedBatch(benchmark::State& state) {
    application();
    const int size = int(state.range(0));
    Following following(conversation(size));
    Batches batches(size);
    following.take(batches.next());
    const DeskEvents batch = batches.same(following.model->timeline());
    const qsizetype held = following.model->timeline().size();

    for (auto _ : state)
        following.take(batch);

    if (following.model->timeline().size() != held)
        state.SkipWithError("the repeated batch changed the timeline");
}

} // namespace

BENCHMARK(applyBatch)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(applyGrowingBatch)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(applyUnchangedBatch)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(modelBatch)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(modelUnchangedBatch)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
