#include "SecretStore.h"

#include "AwaitSignal.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <utility>

namespace quorb::SecretStore {

namespace {

// Long enough for the store to be started on demand; a store stuck behind an unlock prompt
// answers later, if at all.
int answerTimeoutMs = 5000;

struct Worker {
    QThread thread;
    QObject context;

    Worker() {
        thread.setObjectName(QStringLiteral("quorb-secrets"));
        context.moveToThread(&thread);
        thread.start();
    }
};

void stopWorker();

// Lives for the whole process; stopped when the application object goes away.
Worker& worker() {
    static Worker* instance = [] {
        auto* created = new Worker;
        qAddPostRoutine(stopWorker);
        return created;
    }();
    return *instance;
}

void stopWorker() {
    Worker& w = worker();
    w.thread.quit();
    w.thread.wait(2000);
}

// One call's answer. Touched on the main thread only: the worker hands its result over there.
struct Answer {
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    std::function<void(const Answer&)> onDone;
};

Status statusOf(const Answer* answer) {
    if (!answer || !answer->done)
        return Status::unavailable;
    switch (answer->error) {
    case QKeychain::NoError:
        return Status::ok;
    case QKeychain::EntryNotFound:
        return Status::notFound;
    default:
        return Status::refused;
    }
}

// Queues the job `make` creates on the worker thread and waits, without blocking, for its
// answer or the time-out. Null when none came in time; a later one goes to `late`.
QCoro::Task<std::shared_ptr<Answer>> run(std::function<QKeychain::Job*()> make, LateFn late) {
    Worker& w = worker();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !w.thread.isRunning())
        co_return std::shared_ptr<Answer>();
    auto answer = std::make_shared<Answer>();
    WakeRelay relay;
    answer->onDone = [&relay](const Answer&) { Q_EMIT relay.fired(); };
    QMetaObject::invokeMethod(
        &w.context,
        [answer, app, make = std::move(make)] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(
                job, &QKeychain::Job::finished, job, [answer, app](QKeychain::Job* done) {
                    const QKeychain::Error error = done->error();
                    QString text;
                    if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                        text = reading->textData();
                    QMetaObject::invokeMethod(
                        app,
                        [answer, error, text] {
                            answer->done = true;
                            answer->error = error;
                            answer->text = text;
                            // Taken out first: what it holds is let go here, on this thread.
                            if (const auto onDone = std::exchange(answer->onDone, nullptr))
                                onDone(*answer);
                        },
                        Qt::QueuedConnection);
                });
            job->start();
        },
        Qt::QueuedConnection);

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &relay, &WakeRelay::fired);
    timer.start(answerTimeoutMs);
    co_await qCoro(&relay, &WakeRelay::fired);
    if (answer->done) {
        answer->onDone = nullptr;
        co_return answer;
    }
    // Gave up waiting; the job goes on, and its answer may still matter to the caller.
    answer->onDone = [late = std::move(late)](const Answer& done) {
        if (late)
            late(statusOf(&done));
    };
    co_return std::shared_ptr<Answer>();
}

} // namespace

void setAnswerTimeout(int ms) {
    answerTimeoutMs = ms;
}

QCoro::Task<Reading> read(QString service, QString key) {
    auto make = [service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    };
    const std::shared_ptr<Answer> answer = co_await run(std::move(make), {});
    Reading reading;
    reading.status = statusOf(answer.get());
    if (reading.status == Status::ok)
        reading.secret = answer->text;
    co_return reading;
}

QCoro::Task<Status> write(QString service, QString key, QString secret, LateFn late) {
    auto make = [service, key, secret]() -> QKeychain::Job* {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        return job;
    };
    const std::shared_ptr<Answer> answer = co_await run(std::move(make), std::move(late));
    co_return statusOf(answer.get());
}

QCoro::Task<Status> remove(QString service, QString key, LateFn late) {
    auto make = [service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    };
    const std::shared_ptr<Answer> answer = co_await run(std::move(make), std::move(late));
    co_return statusOf(answer.get());
}

} // namespace quorb::SecretStore
