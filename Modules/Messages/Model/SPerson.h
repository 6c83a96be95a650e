#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// A user as the social endpoints describe one. `name` may be empty; readers then show
// `username`. A person without a subject cannot be sent a message.
struct SPerson {
    std::optional<QString> subject;
    QString username;
    QString name;

    // `name`, or `username` when the name is empty, as a view shows it: its first line, bounded
    // (TextBound::name); the user name also stands in for a name that is nothing but line ends.
    QString displayName() const;

    static SPerson decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    friend bool operator==(const SPerson&, const SPerson&) = default;
};

size_t qHash(const SPerson& person, size_t seed = 0);

} // namespace quorb::messages
