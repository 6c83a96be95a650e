#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace quorb {

// The desktop's secret store (the Secret Service, through QtKeychain). Calls never block: each
// queues one job on a worker thread of its own, where jobs run one at a time in the order of
// the calls, and the task waits for the answer on the calling (main) thread's event loop. A
// store that does not answer within a few seconds (an unlock prompt still open) counts as
// absent for that call; its job still runs, and a late answer goes to `late`.
namespace SecretStore {

enum class Status {
    ok,
    notFound,   // the store answered and holds no such item
    declined,   // the user said no to the store's prompt (to create or unlock a keyring)
    failed,     // any other error: no store on the bus (not started yet), no backend, a
                // prompt that could not be shown, ...; worth asking again later
    unavailable // no store answered in time
};

struct Reading {
    Status status = Status::unavailable;
    QString secret;
};

// Receives, on the main thread, the answer of a call that came after the call gave up.
using LateFn = std::function<void(Status)>;

// How long a call waits for an answer before it counts the store as absent.
void setAnswerTimeout(int ms);
int answerTimeout();

QCoro::Task<Reading> read(QString service, QString key);
QCoro::Task<Status> write(QString service, QString key, QString secret, LateFn late = {});
// Deleting an item that is not there is `notFound`.
QCoro::Task<Status> remove(QString service, QString key, LateFn late = {});

} // namespace SecretStore

} // namespace quorb
