#pragma once

#include "LiveSession.h"

#include <QString>

#include <memory>

namespace quorb::standin {

class ServiceStandIn;

// A live session signed in as `user` at the started `standIn`, its token kept in `tokenFile`;
// this process trusts the stand-in's certificate from then on.
std::unique_ptr<LiveSession> signedInSession(ServiceStandIn& standIn, const QString& user,
                                             const QString& tokenFile);

} // namespace quorb::standin
