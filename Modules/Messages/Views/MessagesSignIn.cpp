/*
 * Makes the sample service once, at sign-in, for a mock session; with a live session or none,
 * sample() stays null.
 */
#include "MessagesSignIn.h"

#include "MockSocial.h"
#include "QuorbSession.h"

namespace quorb::messages {

MessagesSignIn::MessagesSignIn(const ModuleContext& context, QObject* parent)
    : ModuleSignIn(parent) {
    if (context.session() && context.session()->isMock())
        m_sample = MockSocial::make();
}

MessagesSignIn::~MessagesSignIn() = default;

} // namespace quorb::messages
