#pragma once

#include "QuorbModule.h"

#include <QList>

#include <memory>
#include <vector>

namespace quorb {

// The feature modules the shell can host, in sidebar order: Desk, Messages, Lecture. The
// application makes one and hands its modules to the shell; tests make their own.
class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const QList<const QuorbModule*>& modules() const { return m_modules; }

private:
    std::vector<std::unique_ptr<QuorbModule>> m_owned;
    QList<const QuorbModule*> m_modules;
};

} // namespace quorb
