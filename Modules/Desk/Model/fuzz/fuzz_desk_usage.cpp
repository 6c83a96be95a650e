// A usage reading from arbitrary reply bytes: a value or a decoding error, nothing else; its
// times convert as the usage meter shows them.
#include "DecodeError.h"
#include "DeskRow.h"
#include "DeskUsage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const quorb::desk::DeskUsage usage = quorb::desk::DeskUsage::decode(bytes);
        (void)quorb::desk::localTime(usage.resets, QTimeZone::utc());
        if (usage.at)
            (void)quorb::desk::wholeSeconds((1780000000.25 - *usage.at) / 60);
    } catch (const quorb::DecodeError&) {
    }
    return 0;
}
