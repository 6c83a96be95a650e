/*
 * Holds the field readers that record decoders share, with `fail` as their common way to report a
 * problem. The required readers throw on a missing, null or mistyped value; the optional ones
 * accept missing and null but throw on a wrong type; the lenient ones turn all of these into
 * nothing or false. They take the result of a lookup, empty for a missing key, and use the key and
 * record names only for the error text.
 */
#include "DeskJson.h"

#include "DeskDecodeError.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <chrono>

namespace quorb::deskjson {

namespace {

QLatin1StringView missingOr(const Found& v, const char* problem) {
    // A null is present, so it is reported as the given problem and not as missing.
    return v ? QLatin1StringView(problem) : QLatin1StringView("is missing");
}

} // namespace

// Always throws, so callers use the checked value right after it. Record "event batch", key
// "reset" and problem "is not a Boolean" give: event batch "reset" is not a Boolean. An empty key
// leaves out the quoted part.
void fail(QLatin1StringView record, QLatin1StringView key, QLatin1StringView problem) {
    QString text = record;
    if (!key.isEmpty())
        text += QStringLiteral(" \"") + key + QLatin1Char('"');
    throw DeskDecodeError(text + QLatin1Char(' ') + problem);
}

QJsonValue parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DeskDecodeError(QStringLiteral("not JSON: ") + error.errorString());
    // Every Desk reply is an object; any other document fails in the record's own reader.
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    // Leaves a null value, which `object` then refuses like an array.
    return {};
}

QJsonObject object(const QJsonValue& value, QLatin1StringView record) {
    if (!value.isObject())
        fail(record, {}, QLatin1StringView("is not an object"));
    return value.toObject();
}

QJsonObject object(QJsonValueConstRef value, QLatin1StringView record) {
    if (!value.isObject())
        fail(record, {}, QLatin1StringView("is not an object"));
    return value.toObject();
}

std::optional<qint64> integer(QJsonValueConstRef value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for anything that is not a whole number in range; two
    // different defaults tell that apart from a real value.
    const qint64 a = value.toInteger(0);
    if (a != 0)
        return a;
    // For 0 both calls answer 0, so 0 is returned. For 2.5 they answer their defaults, 0 and then
    // 1, so there is no integer. A value such as 7 has already returned above.
    if (value.toInteger(1) == 1)
        return std::nullopt;
    return 0;
}

QString requiredString(const Found& v, QLatin1StringView key, QLatin1StringView record) {
    if (!v || !v->isString())
        fail(record, key, missingOr(v, "is not text"));
    return v->toString();
}

std::optional<QString> optionalString(const Found& v, QLatin1StringView key,
                                      QLatin1StringView record) {
    if (!v || v->isNull())
        return std::nullopt;
    if (!v->isString())
        fail(record, key, QLatin1StringView("is not text"));
    return v->toString();
}

qint64 requiredInteger(const Found& v, QLatin1StringView key, QLatin1StringView record) {
    // A missing value and a non-integer both end up empty here; `missingOr` tells them apart again
    // for the message.
    const auto n = v ? integer(*v) : std::nullopt;
    if (!n)
        fail(record, key, missingOr(v, "is not an integer"));
    return *n;
}

std::optional<qint64> optionalInteger(const Found& v, QLatin1StringView key,
                                      QLatin1StringView record) {
    if (!v || v->isNull())
        return std::nullopt;
    // Reached only with a value that is present and not null, so an empty result here means a
    // wrong type or a fraction.
    const auto n = integer(*v);
    if (!n)
        fail(record, key, QLatin1StringView("is not an integer"));
    return n;
}

double requiredNumber(const Found& v, QLatin1StringView key, QLatin1StringView record) {
    // Whole numbers and fractions both pass, unlike in `requiredInteger`: 2 and 2.5 are accepted.
    if (!v || !v->isDouble())
        fail(record, key, missingOr(v, "is not a number"));
    return v->toDouble();
}

QJsonArray requiredArray(const Found& v, QLatin1StringView key, QLatin1StringView record) {
    // Only the list itself is checked; callers check the elements, and an empty list passes.
    if (!v || !v->isArray())
        fail(record, key, missingOr(v, "is not a list"));
    return v->toArray();
}

std::optional<QString> lenientString(const Found& v) {
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<double> lenientNumber(const Found& v) {
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

bool lenientBool(const Found& v) {
    // Nothing is converted: the text "true" and the number 1 both give false.
    return v && v->isBool() && v->toBool();
}

double now() {
    using namespace std::chrono;
    // Keeps the fraction, so 1500 ms after the epoch is 1.5. The system clock can be set back, so
    // a later call may answer less.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace quorb::deskjson
