// The outbox file from arbitrary bytes: a list of entries or a decoding error, and a list that
// was read writes back to a file that reads the same.
#include "OutboxItem.h"
#include "RecordReader.h"

#include <cstdint>
#include <cstdlib>

using namespace quorb::messages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QList<OutboxItem> items = OutboxItem::listFromJson(bytes);
        if (OutboxItem::listFromJson(OutboxItem::listToJson(items)) != items)
            std::abort();
    } catch (const DecodeError&) {
    }
    return 0;
}
