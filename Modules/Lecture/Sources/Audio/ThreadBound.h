#pragma once

#include <QObject>
#include <QThread>

#include <memory>

namespace quorb::lecture {

// Shares an object that lives on the thread that made it, among threads that may drop the last
// reference anywhere: it is deleted on its own thread (later, when that is not the one dropping
// it), so that what is queued for it is discarded there, not raced.
template <typename T> std::shared_ptr<T> makeThreadBound(T* object) {
    return std::shared_ptr<T>(object, [](T* doomed) {
        if (doomed->thread() == QThread::currentThread())
            delete doomed;
        else
            doomed->deleteLater();
    });
}

} // namespace quorb::lecture
