/*
 * Converts a person to and from JSON, picks the text to show and hashes all three fields.
 */
#include "SPerson.h"

#include "RecordReader.h"
#include "TextBound.h"

namespace quorb::messages {

SPerson SPerson::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    return SPerson{r.optionalString(QLatin1StringView("subject")),
                   r.string(QLatin1StringView("username")), r.string(QLatin1StringView("name"))};
}

// The emptiness test is made on the bounded text, not on the raw `name`. The result is still empty
// when neither name leaves any text.
QString SPerson::displayName() const {
    const QString shown = TextBound::name(name);
    return shown.isEmpty() ? TextBound::name(username) : shown;
}

QJsonObject SPerson::toJson() const {
    QJsonObject o{{QStringLiteral("username"), username}, {QStringLiteral("name"), name}};
    if (subject)
        o.insert(QStringLiteral("subject"), *subject);
    return o;
}

// Covers the same fields as the defaulted comparison, so equal persons hash alike.
size_t qHash(const SPerson& person, size_t seed) {
    // An absent subject hashes apart from every present one, the empty text included.
    return qHashMulti(seed, person.subject.has_value(), person.subject.value_or(QString()),
                      person.username, person.name);
}

} // namespace quorb::messages
