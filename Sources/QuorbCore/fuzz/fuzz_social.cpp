// The three social replies from arbitrary bytes: each reader gives a value or a decoding error,
// nothing else; a total is never negative and every banner links under the service origin.
#include "Social.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const QString origin = QStringLiteral("https://quorb.example");

template <typename F> void read(F f) {
    try {
        f();
    } catch (const quorb::DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    read([&] { (void)quorb::Social::feed(bytes); });
    read([&] {
        if (quorb::Social::counts(bytes).total() < 0)
            std::abort();
    });
    read([&] { (void)quorb::Social::batch(bytes); });
    read([&] {
        for (const quorb::Social::Banner& banner : quorb::Social::banners(bytes, origin)) {
            if (!banner.url.isValid() ||
                !banner.url.toString().startsWith(origin + QStringLiteral("/social/")))
                std::abort();
        }
    });
    return 0;
}
