/*
 * Decodes a page of messages from reply bytes, handing each array element to `SMessage::decode`.
 */
#include "SHistory.h"

#include "RecordReader.h"

namespace quorb::messages {

SHistory SHistory::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SHistory h;
    h.conversationId = r.string(QLatin1StringView("conversationId"));
    // Messages keep the order of the array; nothing here sorts them or drops duplicates.
    h.messages = decodeList<SMessage>(r.array(QLatin1StringView("messages")),
                                      r.child(QLatin1StringView("messages")), SMessage::decode);
    h.hasMore = r.boolean(QLatin1StringView("hasMore"));
    return h;
}

SHistory SHistory::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

} // namespace quorb::messages
