#include "SecretStore.h"

#include "AwaitSignal.h"
#include "SecretPrompts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <optional>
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
    Status status = Status::unavailable;
    QString text;
    std::function<void(const Answer&)> onDone;
};

Status statusOf(const Answer* answer) {
    return answer && answer->done ? answer->status : Status::unavailable;
}

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
// gnome-keyring's own name beside the Secret Service's, and where it asks the user (the desktop
// shell, or a prompter started on demand).
const QString gnomeKeyringName = QStringLiteral("org.gnome.keyring");
const QStringList prompterNames{QStringLiteral("org.gnome.keyring.SystemPrompter"),
                                QStringLiteral("org.gnome.keyring.PrivatePrompter")};
constexpr int busTimeoutMs = 2000;

// The worker's own connection to the session bus: the bus the secret store library talks to,
// whatever else this process has connected to.
QDBusConnection secretsBus() {
    static const QString name = QStringLiteral("quorb-secrets");
    QDBusConnection bus(name);
    if (!bus.isConnected())
        bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return bus;
}

QDBusMessage busCall(QDBusConnection& bus, QDBusMessage call) {
    return bus.call(call, QDBus::Block, busTimeoutMs);
}

QString ownerOf(QDBusConnection& bus, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << name;
    const QDBusMessage reply = busCall(bus, call);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first().toString()
               : QString();
}

// What one job meets on the bus, to tell the user's "no" from every other failure. The secret
// store library reports a dismissed prompt like any other error; the store's prompt itself says
// "dismissed" (SecretPrompts notes it). gnome-keyring says so too when it has no prompter to ask
// the user with, so its "dismissed" counts as a refusal only while a prompter was on the bus.
class PromptWatch : public QObject {
public:
    // For a removal, `removed` names the item (its service and key) that must be gone.
    PromptWatch(QObject* parent, std::optional<std::pair<QString, QString>> removed)
        : QObject(parent)
        , m_removed(std::move(removed))
        , m_bus(secretsBus()) {
        auto* watcher = new QDBusServiceWatcher(this);
        watcher->setConnection(m_bus);
        watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
        watcher->setWatchedServices(prompterNames);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { m_prompter = true; });
        m_prompter = prompterPresent();
    }

    // Called once the job has ended, and for every job: what it noted of prompts is this job's.
    Status statusOf(QKeychain::Error error) {
        const QString dismissedBy = SecretPrompts::takeDismissed();
        switch (error) {
        case QKeychain::NoError:
            // A locked keyring whose unlock was dismissed "removes" nothing and says it did.
            return m_removed && stillHeld(*m_removed) ? Status::failed : Status::ok;
        case QKeychain::EntryNotFound:
            return Status::notFound;
        case QKeychain::AccessDeniedByUser:
            return Status::declined;
        case QKeychain::AccessDenied:
        case QKeychain::OtherError:
            break;
        default:
            return Status::failed;
        }
        // A store that asked and then went away broke rather than heard "no".
        if (dismissedBy.isEmpty() || ownerOf(m_bus, secretsName) != dismissedBy)
            return Status::failed;
        if (ownerOf(m_bus, gnomeKeyringName) == dismissedBy && !m_prompter && !prompterPresent())
            return Status::failed;
        return Status::declined;
    }

private:
    bool stillHeld(const std::pair<QString, QString>& item) {
        static const QMetaType attributes = qDBusRegisterMetaType<QMap<QString, QString>>();
        Q_UNUSED(attributes);
        QDBusMessage search = QDBusMessage::createMethodCall(
            secretsName, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("SearchItems"));
        search << QVariant::fromValue(QMap<QString, QString>{
            {QStringLiteral("server"), item.first}, {QStringLiteral("user"), item.second}});
        const QDBusMessage found = busCall(m_bus, search);
        if (found.type() != QDBusMessage::ReplyMessage)
            return false;
        for (const QVariant& list : found.arguments()) {
            if (!qdbus_cast<QList<QDBusObjectPath>>(list).isEmpty())
                return true;
        }
        return false;
    }

    bool prompterPresent() {
        for (const QString& name : prompterNames) {
            if (!ownerOf(m_bus, name).isEmpty())
                return true;
        }
        return false;
    }

    std::optional<std::pair<QString, QString>> m_removed;
    QDBusConnection m_bus;
    bool m_prompter = false;
};

// Queues the job `make` creates on the worker thread and waits, without blocking, for its
// answer or the time-out. Null when none came in time; a later one goes to `late`.
QCoro::Task<std::shared_ptr<Answer>> run(std::function<QKeychain::Job*()> make, LateFn late,
                                         std::optional<std::pair<QString, QString>> removed) {
    Worker& w = worker();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !w.thread.isRunning())
        co_return std::shared_ptr<Answer>();
    auto answer = std::make_shared<Answer>();
    WakeRelay relay;
    answer->onDone = [&relay](const Answer&) { Q_EMIT relay.fired(); };
    QMetaObject::invokeMethod(
        &w.context,
        [answer, app, removed, make = std::move(make)] {
            SecretPrompts::watch();
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            auto* watch = new PromptWatch(job, removed);
            QObject::connect(
                job, &QKeychain::Job::finished, job, [answer, app, watch](QKeychain::Job* done) {
                    const Status status = watch->statusOf(done->error());
                    QString text;
                    if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                        text = reading->textData();
                    QMetaObject::invokeMethod(
                        app,
                        [answer, status, text] {
                            answer->done = true;
                            answer->status = status;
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

int answerTimeout() {
    return answerTimeoutMs;
}

QCoro::Task<Reading> read(QString service, QString key) {
    auto make = [service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    };
    LateFn late;
    std::optional<std::pair<QString, QString>> removed;
    const std::shared_ptr<Answer> answer =
        co_await run(std::move(make), std::move(late), std::move(removed));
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
    std::optional<std::pair<QString, QString>> removed;
    const std::shared_ptr<Answer> answer =
        co_await run(std::move(make), std::move(late), std::move(removed));
    co_return statusOf(answer.get());
}

QCoro::Task<Status> remove(QString service, QString key, LateFn late) {
    auto make = [service, key]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    };
    // Confirmed only once the item is really gone.
    std::optional<std::pair<QString, QString>> removed = std::pair(service, key);
    const std::shared_ptr<Answer> answer =
        co_await run(std::move(make), std::move(late), std::move(removed));
    co_return statusOf(answer.get());
}

} // namespace quorb::SecretStore
