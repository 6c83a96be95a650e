// An event batch (long-poll reply) from arbitrary reply bytes: a value or a decoding error, nothing
// else; the batch's times convert as the screens show them.
#include "DecodeError.h"
#include "DeskEvents.h"
#include "DeskTimesShown.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const quorb::desk::DeskEvents batch = quorb::desk::DeskEvents::decode(bytes);
        quorb::test::showTimes(batch.messages + batch.pending, batch.working);
    } catch (const quorb::DecodeError&) {
    }
    return 0;
}
