#include "Registry.h"

#include "DeskModule.h"
#include "LectureModule.h"
#include "MessagesOutbox.h"
#include "Placeholder.h"

#include <memory>
#include <vector>

namespace quorb {

namespace {

// Messages for every account. Its screen is not part of this build yet.
class MessagesModule : public QuorbModule {
public:
    MessagesModule()
        : QuorbModule(QStringLiteral("messages"), QStringLiteral("Messages"),
                      QStringLiteral("bubble.left.and.bubble.right")) {}

    bool available(const Account&) const override { return true; }
    QWidget* root(const ModuleContext& context, QWidget* parent) const override {
        return makePlaceholder(
            title(), {QStringLiteral("The Messages screen is not part of this build yet.")},
            context.theme(), parent);
    }
    // Deletes every user's outbox.
    void signedOut() const override { messages::MessagesOutbox::clearAll(); }
};

} // namespace

const QList<const QuorbModule*>& Registry::modules() {
    static const std::vector<std::unique_ptr<QuorbModule>> owned = [] {
        std::vector<std::unique_ptr<QuorbModule>> list;
        list.push_back(std::make_unique<desk::DeskModule>());
        list.push_back(std::make_unique<MessagesModule>());
        list.push_back(std::make_unique<lecture::LectureModule>());
        return list;
    }();
    static const QList<const QuorbModule*> modules = [] {
        QList<const QuorbModule*> list;
        for (const auto& module : owned)
            list.append(module.get());
        return list;
    }();
    return modules;
}

} // namespace quorb
