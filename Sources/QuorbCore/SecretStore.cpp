#include "SecretStore.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quorb::SecretStore {

namespace {

// Long enough for the store to be started on demand; short enough that a store stuck behind
// an unlock prompt does not hold the application for long.
constexpr int answerTimeoutMs = 5000;

struct Worker {
    QThread thread;
    QObject context;
    std::atomic<bool> silent{false};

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

struct Answer {
    QSemaphore done;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs the job `make` creates on the worker thread and waits for its answer.
std::shared_ptr<Answer> run(std::function<QKeychain::Job*()> make) {
    Worker& w = worker();
    if (w.silent.load() || !w.thread.isRunning())
        return nullptr;
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        &w.context,
        [answer, make = std::move(make)] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job* done) {
                answer->error = done->error();
                if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    answer->text = reading->textData();
                answer->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!answer->done.tryAcquire(1, answerTimeoutMs)) {
        w.silent.store(true);
        return nullptr;
    }
    return answer;
}

Status statusOf(const std::shared_ptr<Answer>& answer) {
    if (!answer)
        return Status::unavailable;
    switch (answer->error) {
    case QKeychain::NoError:
        return Status::ok;
    case QKeychain::EntryNotFound:
        return Status::notFound;
    default:
        return Status::unavailable;
    }
}

} // namespace

Reading read(const QString& service, const QString& key) {
    const auto answer = run([service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    });
    Reading reading;
    reading.status = statusOf(answer);
    if (reading.status == Status::ok)
        reading.secret = answer->text;
    return reading;
}

Status write(const QString& service, const QString& key, const QString& secret) {
    return statusOf(run([service, key, secret]() -> QKeychain::Job* {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        return job;
    }));
}

Status remove(const QString& service, const QString& key) {
    return statusOf(run([service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    }));
}

} // namespace quorb::SecretStore
