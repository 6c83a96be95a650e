/*
 * Chooses between the offline and the live service by asking the session, afresh on each call.
 */
#include "DeskAPI.h"

#include "LiveDeskAPI.h"
#include "MockDeskAPI.h"

namespace quorb::desk {

std::shared_ptr<DeskAPI> DeskAPI::forSession(QuorbSession& session) {
    if (session.isMock())
        return std::make_shared<MockDeskAPI>(120);
    return std::make_shared<LiveDeskAPI>(session);
}

} // namespace quorb::desk
