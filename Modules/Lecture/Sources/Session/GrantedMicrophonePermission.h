#pragma once

#include "MicrophonePermission.h"

namespace quorb::lecture {

// Linux desktops let every program of the user open the microphone without asking.
class GrantedMicrophonePermission : public MicrophonePermission {
public:
    Status authorizationStatus() const override;
    QCoro::Task<bool> requestAccess() override;
};

} // namespace quorb::lecture
