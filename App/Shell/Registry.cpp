#include "Registry.h"

#include "DeskModule.h"
#include "MessagesModule.h"
#include "Placeholder.h"

#include <memory>
#include <vector>

namespace quorb {

namespace {

// Lecture for admins and for accounts whose apps contain "lecture". Its screen is not part of
// this build yet.
class LectureModule : public QuorbModule {
public:
    LectureModule()
        : QuorbModule(QStringLiteral("lecture"), QStringLiteral("Lecture"),
                      QStringLiteral("waveform")) {}

    bool available(const Account& account) const override {
        if (account.flags.value(QStringLiteral("admin"), false))
            return true;
        return account.apps.contains(QStringLiteral("lecture"));
    }
    QWidget* root(const ModuleContext& context, QWidget* parent) const override {
        return makePlaceholder(
            title(), {QStringLiteral("The Lecture screen is not part of this build yet.")},
            context.theme(), parent);
    }
};

} // namespace

const QList<const QuorbModule*>& Registry::modules() {
    static const std::vector<std::unique_ptr<QuorbModule>> owned = [] {
        std::vector<std::unique_ptr<QuorbModule>> list;
        list.push_back(std::make_unique<desk::DeskModule>());
        list.push_back(std::make_unique<messages::MessagesModule>());
        list.push_back(std::make_unique<LectureModule>());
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
