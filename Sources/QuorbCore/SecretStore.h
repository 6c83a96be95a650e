#pragma once

#include <QString>

namespace quorb {

// The desktop's secret store (the Secret Service, through QtKeychain), used synchronously from
// the main thread. The jobs run on a worker thread of their own, so waiting for an answer never
// re-enters the main event loop. A store that does not answer within a few seconds is taken as
// absent for the rest of the run.
namespace SecretStore {

enum class Status {
    ok,
    notFound,   // the store answered and holds no such item
    unavailable // no store answered, or it refused
};

struct Reading {
    Status status = Status::unavailable;
    QString secret;
};

Reading read(const QString& service, const QString& key);
Status write(const QString& service, const QString& key, const QString& secret);
// Deleting an item that is not there is `notFound`.
Status remove(const QString& service, const QString& key);

} // namespace SecretStore

} // namespace quorb
