/*
 * Unwraps the list under "friends" and decodes it element by element; one bad entry fails the
 * whole reply, so no shortened list is returned.
 */
#include "SeenList.h"

#include "RecordReader.h"

namespace quorb::messages {

SeenList SeenList::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    return SeenList{decodeList<Seen>(r.array(QLatin1StringView("friends")),
                                     r.child(QLatin1StringView("friends")), Seen::decode)};
}

SeenList SeenList::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

} // namespace quorb::messages
