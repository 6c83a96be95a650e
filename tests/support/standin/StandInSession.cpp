#include "StandInSession.h"

#include "ServiceOrigin.h"
#include "ServiceStandIn.h"
#include "SessionStore.h"
#include "StandInCertificate.h"

namespace quorb::standin {

std::unique_ptr<LiveSession> signedInSession(ServiceStandIn& standIn, const QString& user,
                                             const QString& tokenFile) {
    StandInCertificate::shared().trustInThisProcess();
    SessionStore store(tokenFile, SessionStore::Secrets::none);
    const ServiceOrigin origin = ServiceOrigin::parse(standIn.hostAndPort());
    // Must come before the move below, which gives the store away.
    store.save(QString::fromLatin1(standIn.createSession(user)), origin);
    return std::make_unique<LiveSession>(std::move(store), origin);
}

} // namespace quorb::standin
