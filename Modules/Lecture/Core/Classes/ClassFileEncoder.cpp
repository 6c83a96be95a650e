/*
 * Turns a JSON value into indented UTF-8 text by recursive descent. encode starts appendValue at
 * depth 0 with one empty buffer, and every level appends to that same buffer, handing strings and
 * object keys to appendString and numbers to appendNumber. The layout depends only on the value
 * and its depth, so equal values give equal bytes. An exception from a number leaves encode
 * without a result, so no partial text reaches the caller.
 */
#include "ClassFileEncoder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quorb::lecture::ClassFileEncoder {

namespace {

void appendString(QByteArray& out, const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped.append(QLatin1Char('"'));
    // The loop sees UTF-16 units, so a character outside the basic plane passes as two surrogates.
    // They are gathered in a QString and converted together at the end, because converting each
    // unit alone would break the pair.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            escaped.append(QLatin1String("\\\""));
            break;
        case u'\\':
            escaped.append(QLatin1String("\\\\"));
            break;
        case u'/':
            escaped.append(QLatin1String("\\/"));
            break;
        case u'\n':
            escaped.append(QLatin1String("\\n"));
            break;
        case u'\r':
            escaped.append(QLatin1String("\\r"));
            break;
        case u'\t':
            escaped.append(QLatin1String("\\t"));
            break;
        case u'\b':
            escaped.append(QLatin1String("\\b"));
            break;
        case u'\f':
            escaped.append(QLatin1String("\\f"));
            break;
        default:
            if (c.unicode() < 0x20)
                escaped.append(
                    QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0')));
            else
                escaped.append(c);
        }
    }
    escaped.append(QLatin1Char('"'));
    out.append(escaped.toUtf8());
}

void appendNumber(QByteArray& out, double number) {
    if (!std::isfinite(number))
        throw std::invalid_argument("A number that is not finite cannot be written to a file.");
    char buffer[64];
    // Below 2^53 a double holds every whole number exactly, and the cast to qint64 cannot
    // overflow. Going through an integer keeps plain digits: 100000 is written as 100000, where
    // the shortest double form would be 1e+05.
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, qint64(number));
        out.append(buffer, written.ptr - buffer);
        return;
    }
    // Without a precision argument, to_chars gives the shortest text that reads back as the same
    // double, so 0.1 stays 0.1.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, written.ptr - buffer);
}

void appendValue(QByteArray& out, const QJsonValue& value, int depth) {
    // Members sit one level deeper than the bracket that closes them: at depth 1 they get four
    // spaces and the bracket two.
    const QByteArray indent(2 * (depth + 1), ' ');
    const QByteArray closing(2 * depth, ' ');
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Double:
        appendNumber(out, value.toDouble());
        return;
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (qsizetype i = 0; i < array.size(); ++i) {
            out.append(indent);
            appendValue(out, array.at(i), depth + 1);
            // The last element gets no comma, since JSON does not allow a trailing one.
            out.append(i + 1 < array.size() ? ",\n" : "\n");
        }
        out.append(closing).append(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out.append("{}");
            return;
        }
        QStringList keys = object.keys();
        keys.sort();
        out.append("{\n");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out.append(indent);
            appendString(out, keys[i]);
            out.append(" : ");
            appendValue(out, object.value(keys[i]), depth + 1);
            out.append(i + 1 < keys.size() ? ",\n" : "\n");
        }
        out.append(closing).append('}');
        return;
    }
    }
}

} // namespace

QByteArray encode(const QJsonValue& value) {
    QByteArray out;
    appendValue(out, value, 0);
    return out;
}

} // namespace quorb::lecture::ClassFileEncoder
