/*
 * Ties Messages to the shell: signIn() makes the object that lives for one sign-in and remembers
 * it, and root() hands that object's sample service, the route and the draft flag to each screen
 * it builds. signIn() has to come before root() for a mock session's messages to outlast a screen;
 * otherwise root() passes null and the screen makes a sample of its own.
 */
#include "MessagesModule.h"

#include "ComposeActivity.h"
#include "MessagesOutbox.h"
#include "MessagesRoute.h"
#include "MessagesSignIn.h"
#include "MessagesView.h"

namespace quorb::messages {

MessagesModule::MessagesModule()
    : QuorbModule(QStringLiteral("messages"), QStringLiteral("Messages"),
                  QStringLiteral("bubble.left.and.bubble.right"))
    , m_route(std::make_unique<MessagesRoute>()) {}

// Defaulted here, where MessagesRoute is a complete type, as the unique_ptr to it needs.
MessagesModule::~MessagesModule() = default;

bool MessagesModule::available(const Account&) const {
    return true;
}

QWidget* MessagesModule::root(const ModuleContext& context, QWidget* parent) const {
    return new MessagesView(context, *m_route, m_drafts, parent,
                            m_signIn ? m_signIn->sample() : nullptr);
}

int MessagesModule::leastDetailWidth() const {
    return MessagesView::columnWidth + 1 + readingWidth;
}

std::unique_ptr<ModuleSignIn> MessagesModule::signIn(const ModuleContext& context,
                                                     const SignInServices&) const {
    // The caller owns the object; m_signIn only watches it and turns null when it is destroyed.
    auto signIn = std::make_unique<MessagesSignIn>(context);
    m_signIn = signIn.get();
    return signIn;
}

void MessagesModule::signedOut() const {
    MessagesOutbox::clearAll();
}

const MessagesModule* MessagesModule::find(const QList<const QuorbModule*>& modules) {
    for (const QuorbModule* module : modules) {
        if (const auto* messages = dynamic_cast<const MessagesModule*>(module))
            return messages;
    }
    return nullptr;
}

} // namespace quorb::messages
