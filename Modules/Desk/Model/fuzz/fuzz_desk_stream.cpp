// The event stream's lines from arbitrary body bytes: each line gives a batch or nothing, and
// never throws.
#include "LiveDeskAPI.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : body.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        (void)quorb::desk::LiveDeskAPI::batchFromLine(line);
    return 0;
}
