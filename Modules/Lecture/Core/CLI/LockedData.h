#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <optional>

namespace quorb::lecture {

// A byte buffer that may be shared between threads, optionally keeping only its newest bytes.
class LockedData {
public:
    explicit LockedData(std::optional<qsizetype> limit = std::nullopt)
        : m_limit(limit) {}

    void append(const QByteArray& bytes);
    QByteArray data() const;
    bool isEmpty() const;
    qsizetype size() const;
    void clear();
    // The bytes as UTF-8; a sequence cut at either end decodes as U+FFFD.
    QString text() const;

private:
    mutable QMutex m_lock;
    QByteArray m_data;
    std::optional<qsizetype> m_limit;
};

} // namespace quorb::lecture
