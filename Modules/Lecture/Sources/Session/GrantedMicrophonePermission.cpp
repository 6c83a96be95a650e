/*
 * Reports the microphone as authorized and grants each request at once, without a prompt.
 */
#include "GrantedMicrophonePermission.h"

namespace quorb::lecture {

MicrophonePermission::Status GrantedMicrophonePermission::authorizationStatus() const {
    return Status::authorized;
}

QCoro::Task<bool> GrantedMicrophonePermission::requestAccess() {
    co_return true;
}

} // namespace quorb::lecture
