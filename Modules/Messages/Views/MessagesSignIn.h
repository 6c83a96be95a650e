#pragma once

#include "ModuleContext.h"
#include "ModuleSignIn.h"

#include <memory>

namespace quorb::messages {

class MockSocial;

// Messages during one sign-in: the offline sample service of a mock session, made at sign-in,
// so that leaving Messages and coming back finds what the user sent, as a live service would
// keep it. Holds nothing for a live session.
class MessagesSignIn : public ModuleSignIn {
    Q_OBJECT
public:
    explicit MessagesSignIn(const ModuleContext& context, QObject* parent = nullptr);
    ~MessagesSignIn() override;

    // None for a live session.
    const std::shared_ptr<MockSocial>& sample() const { return m_sample; }

private:
    std::shared_ptr<MockSocial> m_sample;
};

} // namespace quorb::messages
