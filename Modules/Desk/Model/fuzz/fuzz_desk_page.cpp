// A conversation page from arbitrary reply bytes; every decoded message must also survive the
// page cache's write and read unchanged, and its times must convert as the screens show them.
#include "ConversationPage.h"
#include "DecodeError.h"
#include "DeskTimesShown.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const quorb::desk::ConversationPage page = quorb::desk::ConversationPage::decode(bytes);
        for (const quorb::desk::DeskMessage& m : page.messages) {
            const QByteArray cached = QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact);
            quorb::desk::DeskMessage back =
                quorb::desk::DeskMessage::fromJson(QJsonDocument::fromJson(cached).object());
            back.key = m.key;
            if (!(back == m))
                std::abort();
        }
        quorb::test::showTimes(page.messages, page.working);
    } catch (const quorb::DecodeError&) {
    }
    return 0;
}
