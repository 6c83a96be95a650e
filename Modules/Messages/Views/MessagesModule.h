#pragma once

#include "ComposeActivity.h"
#include "QuorbModule.h"

#include <QPointer>

#include <memory>

namespace quorb::messages {

class MessagesRoute;
class MessagesSignIn;

// Messages as the shell hosts it: for every account. It owns the route through which a clicked
// social notification names the conversation to open, for the program's life; each sign-in gets
// a `MessagesSignIn`.
class MessagesModule : public QuorbModule {
public:
    MessagesModule();
    ~MessagesModule() override;

    bool available(const Account& account) const override;
    QWidget* root(const ModuleContext& context, QWidget* parent) const override;
    // The list column, its edge and a thread of running text.
    int leastDetailWidth() const override;
    std::unique_ptr<ModuleSignIn> signIn(const ModuleContext& context,
                                         const SignInServices& services) const override;
    // Deletes every user's outbox.
    void signedOut() const override;

    MessagesRoute& route() const { return *m_route; }
    // The application's shared draft flag, which the screen raises while text is unsent; none
    // until the application hands it over.
    void setDrafts(ComposeActivity* drafts) const { m_drafts = drafts; }
    ComposeActivity* drafts() const { return m_drafts; }

    // The Messages module among `modules`, if any.
    static const MessagesModule* find(const QList<const QuorbModule*>& modules);

private:
    std::unique_ptr<MessagesRoute> m_route;
    mutable QPointer<ComposeActivity> m_drafts;
    // The sign-in whose sample service the screens use.
    mutable QPointer<MessagesSignIn> m_signIn;
};

} // namespace quorb::messages
