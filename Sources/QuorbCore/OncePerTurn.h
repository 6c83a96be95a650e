#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

namespace quorb {

// Runs an action once at the next turn of the event loop, however often it is requested during
// this one: a burst of model changes is drawn once. Nothing runs once `owner` is gone.
class OncePerTurn {
public:
    OncePerTurn(QObject* owner, std::function<void()> action)
        : m_owner(owner)
        , m_action(std::move(action)) {}

    void request() {
        if (m_queued || !m_owner)
            return;
        m_queued = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_queued = false;
            m_action();
        });
    }

private:
    QPointer<QObject> m_owner;
    std::function<void()> m_action;
    bool m_queued = false;
};

} // namespace quorb
