/*
 * Turns an optional batch into one byte string for comparison. The batch's own fields come first
 * as compact JSON, then the messages and the pending list, each as a JSON array followed by the
 * raw bits of its times.
 */
#pragma once

// A batch written out in full through the records' own writers, with every time to the bit,
// so that two batches compare field by field, -0 against 0 included.

#include "DeskEvents.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <optional>

namespace quorb::test {

using namespace quorb::desk;

// Copying the bytes keeps what == would hide: 0.0 gives "0" and -0.0 gives "8000000000000000".
inline QByteArray bitsOf(double d) {
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return QByteArray::number(bits, 16);
}

// Hex digits can never read "-", so an absent time stays distinct from 0.0.
inline QByteArray bitsOf(const std::optional<double>& d) {
    return d ? bitsOf(*d) : QByteArray("-");
}

inline QByteArray eventsText(const std::optional<DeskEvents>& events) {
    if (!events)
        return "none";
    const auto messages = [](const QList<DeskMessage>& list) {
        QJsonArray array;
        QByteArray times;
        for (const DeskMessage& m : list) {
            QJsonObject o = m.toJson();
            // The key is put in by hand so that a difference in it shows up too.
            o.insert(QStringLiteral("key"), m.key);
            array.append(o);
            for (const auto& t : {m.at, m.sentAt, m.deliveredAt, m.readAt})
                times += bitsOf(t) + ' ';
        }
        return QJsonDocument(array).toJson(QJsonDocument::Compact) + times;
    };
    QJsonObject o;
    // An absent value becomes null and so differs from an empty string.
    const auto text = [&o](const char* key, const std::optional<QString>& value) {
        o.insert(QLatin1StringView(key), value ? QJsonValue(*value) : QJsonValue());
    };
    text("cursor", events->cursor);
    o.insert(QStringLiteral("reset"), events->reset);
    o.insert(QStringLiteral("status"), rawValue(events->status));
    text("model", events->model);
    text("effort", events->effort);
    text("rev", events->rev);
    // Without a working record both keys are missing; with one that has no label, the label is
    // null.
    if (events->working) {
        text("label", events->working->label);
        o.insert(QStringLiteral("since"), QString::fromLatin1(bitsOf(events->working->since)));
    }
    if (events->todos) {
        QJsonArray todos;
        for (const DeskTodo& t : *events->todos)
            todos.append(QJsonArray{t.id, t.text, t.state});
        o.insert(QStringLiteral("todos"), todos);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + messages(events->messages) +
           messages(events->pending);
}

} // namespace quorb::test
