// A send receipt from arbitrary reply bytes: a value or a decoding error, nothing else.
#include "DecodeError.h"
#include "SendReceipt.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)quorb::SendReceipt::decode(bytes);
    } catch (const quorb::DecodeError&) {
    }
    return 0;
}
