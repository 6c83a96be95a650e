/*
 * Reads the presence JSON into a record and writes it back. The path goes down to the nested
 * decoders, so that an error can name the place it arose. Both keys are written even when empty,
 * so the output has what decode() asks for.
 */
#include "SPresenceBlock.h"

#include "RecordReader.h"

#include <QJsonArray>

namespace quorb::messages {

SPresenceBlock SPresenceBlock::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SPresenceBlock block;
    block.friends = decodeList<SPresence>(r.array(QLatin1StringView("friends")),
                                          r.child(QLatin1StringView("friends")), SPresence::decode);
    const QJsonObject typing = r.object(QLatin1StringView("typing"));
    const QString typingPath = r.child(QLatin1StringView("typing"));
    for (auto it = typing.begin(); it != typing.end(); ++it) {
        // isDouble() holds for whole numbers too. A single null, string or bool here ends the
        // whole decoding, so the caller gets no half-filled block.
        if (!it.value().isDouble())
            throw DecodeError(typingPath +
                              QStringLiteral(": \"%1\" is not a number.").arg(it.key()));
        block.typing.insert(it.key(), it.value().toDouble());
    }
    return block;
}

SPresenceBlock SPresenceBlock::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

QJsonObject SPresenceBlock::toJson() const {
    QJsonArray list;
    for (const SPresence& p : friends)
        list.append(p.toJson());
    QJsonObject map;
    for (auto it = typing.begin(); it != typing.end(); ++it)
        map.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("friends"), list}, {QStringLiteral("typing"), map}};
}

} // namespace quorb::messages
