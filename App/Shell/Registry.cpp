#include "Registry.h"

#include "DeskModule.h"
#include "LectureModule.h"
#include "MessagesModule.h"

#include <memory>
#include <vector>

namespace quorb {

const QList<const QuorbModule*>& Registry::modules() {
    static const std::vector<std::unique_ptr<QuorbModule>> owned = [] {
        std::vector<std::unique_ptr<QuorbModule>> list;
        list.push_back(std::make_unique<desk::DeskModule>());
        list.push_back(std::make_unique<messages::MessagesModule>());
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
