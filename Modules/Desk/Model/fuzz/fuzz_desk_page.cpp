// A conversation page from arbitrary reply bytes; every decoded message must also survive the
// page cache's write and read unchanged.
#include "ConversationPage.h"
#include "DecodeError.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const quorb::ConversationPage page = quorb::ConversationPage::decode(bytes);
        for (const quorb::DeskMessage& m : page.messages) {
            const QByteArray cached = QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact);
            quorb::DeskMessage back =
                quorb::DeskMessage::fromJson(QJsonDocument::fromJson(cached).object());
            back.key = m.key;
            if (!(back == m))
                std::abort();
        }
    } catch (const quorb::DecodeError&) {
    }
    return 0;
}
