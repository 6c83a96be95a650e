/*
 * Fills the owning vector first, then a parallel list of bare pointers in the same order, which
 * stay valid only while the registry lives.
 */
#include "Registry.h"

#include "DeskModule.h"
#include "LectureModule.h"
#include "MessagesModule.h"

namespace quorb {

Registry::Registry() {
    m_owned.push_back(std::make_unique<desk::DeskModule>());
    m_owned.push_back(std::make_unique<messages::MessagesModule>());
    m_owned.push_back(std::make_unique<lecture::LectureModule>());
    for (const auto& module : m_owned)
        m_modules.append(module.get());
}

Registry::~Registry() = default;

} // namespace quorb
