// The stream's quick reader against the full decoder on arbitrary lines: whatever the quick
// reader takes must come out exactly as the full decoder reads it.
#include "DecodeError.h"
#include "DeskEvents.h"
#include "DeskEventsText.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::optional<quorb::DeskEvents> fullDecode(QStringView text) {
    try {
        return quorb::DeskEvents::decode(text.toUtf8());
    } catch (const quorb::DecodeError&) {
        return std::nullopt;
    }
}

void check(QStringView text) {
    const auto quick = quorb::DeskEvents::quickDecode(text);
    if (!quick)
        return;
    const auto full = fullDecode(text);
    const QByteArray a = quorb::test::eventsText(quick);
    const QByteArray b = quorb::test::eventsText(full);
    if (quick != full || a != b) {
        std::fprintf(stderr, "quick: %s\nfull:  %s\n", a.constData(), b.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(body);
    for (const QString& line : body.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringView text(line);
        if (text.startsWith(QLatin1StringView("data:")))
            text = text.mid(5).trimmed();
        check(text);
    }
    return 0;
}
