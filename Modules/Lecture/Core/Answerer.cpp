/*
 * Default behaviour for engines without image input, warm-up or shutdown work: images are dropped
 * and both tasks finish at once.
 */
#include "Answerer.h"

namespace quorb::lecture {

AnswerStream Answerer::streamJSON(const QString& system, const QString& user,
                                  const QList<ImageAttachment>&) {
    return streamJSON(system, user);
}

QCoro::Task<void> Answerer::warmUp(QString) {
    co_return;
}

QCoro::Task<void> Answerer::shutdown() {
    co_return;
}

} // namespace quorb::lecture
