// Every social reply that Messages reads, from arbitrary bytes: each reader gives a record or a
// decoding error, nothing else, and a record that can be written reads back the same.
#include "RecordReader.h"
#include "SAck.h"
#include "SEvents.h"
#include "SHistory.h"
#include "SSnapshot.h"
#include "SeenList.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace quorb::messages;

namespace {

// Swallows the one permitted failure. An exception of another type leaves the fuzz target and ends
// the run, which is how it gets noticed.
template <typename F> void read(F f) {
    try {
        f();
    } catch (const DecodeError&) {
    }
}

QByteArray written(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// abort() also works in builds where assert() is compiled out, and the fuzzer reports it as a
// crash.
void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

// Gives the same bytes to each reader in turn. Each has its own read(), so bytes that one reader
// refuses still reach the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    read([&] {
        const SSnapshot s = SSnapshot::fromJson(bytes);
        const SSnapshot again = SSnapshot::fromJson(written(s.toJson()));
        // Compared field by field, because SSnapshot has no equality of its own; a new field must
        // be added here to be covered.
        check(again.epoch == s.epoch && again.cursor == s.cursor && again.user == s.user &&
              again.invites == s.invites && again.conversations == s.conversations &&
              again.friends == s.friends && again.incoming == s.incoming &&
              again.outgoing == s.outgoing && again.presence == s.presence);
    });
    read([&] { (void)SEvents::fromJson(bytes); });
    read([&] {
        const SHistory h = SHistory::fromJson(bytes);
        // Messages are written and read one at a time, which checks the record without the history
        // around it.
        for (const SMessage& m : h.messages)
            check(SMessage::decode(RecordReader::parse(written(m.toJson()))) == m);
    });
    read([&] { (void)SAck::fromJson(bytes); });
    read([&] {
        // A value for `section` without the key would contradict `hasSection`.
        for (const Seen& seen : SeenList::fromJson(bytes).friends)
            check(seen.hasSection || !seen.section);
    });
    read([&] {
        const SPresenceBlock p = SPresenceBlock::fromJson(bytes);
        check(SPresenceBlock::fromJson(written(p.toJson())) == p);
    });
    return 0;
}
