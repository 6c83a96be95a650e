#pragma once

#include <qcoro/qcorotask.h>

namespace quorb::lecture {

// Whether the user lets the program record from the microphone.
class MicrophonePermission {
public:
    enum class Status { notDetermined, restricted, denied, authorized };

    virtual ~MicrophonePermission() = default;

    virtual Status authorizationStatus() const = 0;
    // Asks the user once; true when access was granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
};

} // namespace quorb::lecture
