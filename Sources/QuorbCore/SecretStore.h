#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace quorb {

// The desktop's secret store (the Secret Service). Each call runs in a helper program of ours
// (quorb-secrets, through QtKeychain) and never blocks: the task waits on the calling (main)
// thread's event loop. A call that does not end is stopped with its helper, so that nothing waits
// behind it and nothing of it outlives Quorb:
// - a store that has neither answered nor asked the user anything within the answer time-out
//   counts as absent (`unavailable`);
// - a prompt that the user leaves open past the prompt time-out, or until Quorb quits, counts as
//   their "no" (`declined`).
// Calls run one at a time. A new call stops the one under way, which ends `unavailable`, and skips
// any that still wait: the newest call has the last word. Main thread only.
namespace SecretStore {

enum class Status {
    ok,
    notFound,   // the store answered and holds no such item
    declined,   // the user said no to the store's prompt, or left it unanswered
    failed,     // any other error: no store on the bus (not started yet), no backend, a
                // prompt that could not be shown, ...; worth asking again later
    unavailable // no store answered in time, or a newer call took over
};

struct Answer {
    Status status = Status::unavailable;
    QString secret;        // what a reading found
    bool prompted = false; // the store asked the user something during the call
};

// How long a call waits for an answer, or for a prompt, before it counts the store as absent.
void setAnswerTimeout(int ms);
int answerTimeout();
// How long a prompt may stay unanswered.
void setPromptTimeout(int ms);
int promptTimeout();

QCoro::Task<Answer> read(QString service, QString key);
QCoro::Task<Answer> write(QString service, QString key, QString secret);
// Deleting an item that is not there is `notFound`; a store that says it removed an item it
// still holds (a locked keyring) has `failed`.
QCoro::Task<Answer> remove(QString service, QString key);

} // namespace SecretStore

} // namespace quorb
