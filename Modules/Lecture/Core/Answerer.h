#pragma once

#include "AnswerStream.h"
#include "Cancellation.h"
#include "ImageAttachment.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace quorb::lecture {

// An answer engine: a command-line AI tool behind one lane of questions. Failures are
// `TembrelError`s, thrown by the tasks and ending the streams.
class Answerer {
public:
    virtual ~Answerer() = default;

    // Returns at once; the request runs in the background and its reply arrives in pieces.
    virtual AnswerStream streamJSON(const QString& system, const QString& user) = 0;
    // The same with images shown before the user text. By default the images are dropped.
    virtual AnswerStream streamJSON(const QString& system, const QString& user,
                                    const QList<ImageAttachment>& images);
    // One request to its end; `maxTokens` is the caller's bound, which each engine may ignore.
    // Cancelling `cancel` ends the request's child process; the call then throws `Cancelled`.
    virtual QCoro::Task<QString> complete(QString system, QString user, int maxTokens,
                                          CancelToken cancel = {}) = 0;
    // Prepares the engine for this system prompt; throws when it cannot work at all.
    virtual QCoro::Task<void> warmUp(QString system);
    // Releases whatever the engine keeps running, one-shot runs included (they throw
    // `Cancelled`); it may be used again afterwards.
    virtual QCoro::Task<void> shutdown();
};

} // namespace quorb::lecture
