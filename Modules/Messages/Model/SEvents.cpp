/*
 * Decodes a page of events from reply bytes: `fromJson` parses them, `decode` reads the page
 * fields, and `decodeList` runs `Event::decode` on each array element.
 */
#include "SEvents.h"

#include "RecordReader.h"

namespace quorb::messages {

SEvents::Event SEvents::Event::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    return Event{r.integer(QLatin1StringView("seq")), r.string(QLatin1StringView("kind")),
                 r.optionalString(QLatin1StringView("conversationId"))};
}

SEvents SEvents::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SEvents e;
    e.epoch = r.string(QLatin1StringView("epoch"));
    e.cursor = r.integer(QLatin1StringView("cursor"));
    e.high = r.integer(QLatin1StringView("high"));
    e.reset = r.boolean(QLatin1StringView("reset"));
    // The list path gets an index for each element, so in a top-level reply the first event is
    // reported as "events[0]". One bad event fails the page.
    e.events = decodeList<Event>(r.array(QLatin1StringView("events")),
                                 r.child(QLatin1StringView("events")), Event::decode);
    return e;
}

SEvents SEvents::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

} // namespace quorb::messages
