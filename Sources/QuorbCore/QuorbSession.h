#pragma once

#include "Account.h"
#include "Cancellation.h"
#include "LineStream.h"
#include "LoginResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb {

// One query item: a name and an optional value. Items are sent in order.
struct QueryItem {
    QString name;
    std::optional<QString> value;

    friend bool operator==(const QueryItem&, const QueryItem&) = default;
};
using QueryItems = QList<QueryItem>;

// The one interface to the service. Paths are relative to the service's origin and have no
// leading "/"; a path segment that comes from data goes through `segment()` first.
// Service errors are thrown as `QuorbError`, failures below HTTP as `TransportError`, and a
// cancelled call ends with `Cancelled`.
class QuorbSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isMock() const = 0;
    // Ends once `hasSession()` can be trusted: at once unless a stored session is still being
    // read. Never throws.
    virtual QCoro::Task<void> ready() { co_return; }
    virtual bool hasSession() const = 0;
    virtual QCoro::Task<LoginResult> login(QString username, QString password) = 0;
    virtual QCoro::Task<SigninState> signinStatus() = 0;
    virtual QCoro::Task<Account> account() = 0;
    // Forgets the session at once; never fails.
    virtual void logout() = 0;

    QCoro::Task<QByteArray> get(QString path, QueryItems query, CancelToken cancel = {}) {
        return getImpl(std::move(path), std::move(query), std::move(cancel));
    }
    QCoro::Task<QByteArray> get(QString path) { return getImpl(std::move(path), {}, {}); }

    QCoro::Task<QByteArray> post(QString path, QJsonObject body, CancelToken cancel = {}) {
        return postImpl(std::move(path), std::move(body), std::move(cancel));
    }

    // Returns at once; the reading starts behind the stream and stops when it is dropped.
    LineStream lines(QString path, QueryItems query = {}) {
        return linesImpl(std::move(path), std::move(query));
    }

    QCoro::Task<QByteArray> upload(QString path, QueryItems query, QByteArray data,
                                   CancelToken cancel = {}) {
        return uploadImpl(std::move(path), std::move(query), std::move(data), std::move(cancel));
    }

protected:
    virtual QCoro::Task<QByteArray> getImpl(QString path, QueryItems query, CancelToken cancel) = 0;
    virtual QCoro::Task<QByteArray> postImpl(QString path, QJsonObject body,
                                             CancelToken cancel) = 0;
    // Default: a stream that ends at once with rejected "not_found" "No stream here.".
    virtual LineStream linesImpl(QString path, QueryItems query);
    // Default: fails at once with "Uploads need <host>.".
    virtual QCoro::Task<QByteArray> uploadImpl(QString path, QueryItems query, QByteArray data,
                                               CancelToken cancel);
};

} // namespace quorb
