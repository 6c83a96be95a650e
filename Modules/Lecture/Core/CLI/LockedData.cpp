/*
 * Guards a byte buffer with one mutex, taken for the length of each single call.
 */
#include "LockedData.h"

#include <QMutexLocker>

namespace quorb::lecture {

void LockedData::append(const QByteArray& bytes) {
    QMutexLocker locker(&m_lock);
    m_data.append(bytes);
    // With a limit of 4, "abc" followed by "def" leaves "cdef"; a negative limit keeps nothing.
    if (m_limit && m_data.size() > *m_limit)
        m_data = m_data.right(std::max<qsizetype>(*m_limit, 0));
}

QByteArray LockedData::data() const {
    QMutexLocker locker(&m_lock);
    return m_data;
}

bool LockedData::isEmpty() const {
    QMutexLocker locker(&m_lock);
    return m_data.isEmpty();
}

qsizetype LockedData::size() const {
    QMutexLocker locker(&m_lock);
    return m_data.size();
}

void LockedData::clear() {
    QMutexLocker locker(&m_lock);
    m_data.clear();
}

// Takes no lock itself: `data()` does, and the mutex is not recursive.
QString LockedData::text() const {
    // QString::fromUtf8 replaces every invalid or truncated sequence with U+FFFD.
    return QString::fromUtf8(data());
}

} // namespace quorb::lecture
