// A drop on the island from arbitrary bytes: the first byte says what was dropped (a text file,
// a PDF file, or dragged text), the rest is its content. The reader gives a question's content or
// nothing, never more text than it promises, and a label whenever it gives content.
#include "FuzzScratch.h"
#include "NotchDropReader.h"
#include "PdfText.h"
#include "UserCharacters.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace quorb::lecture;

// Qt Pdf's document loader keeps a few objects of the PDF engine for the life of the process, as
// the tests' suppressions say too.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Pdf.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    NotchDropReader::DropItem item;
    switch (data[0] % 3) {
    case 0:
    case 1: {
        const QString path =
            quorb::fuzz::scratch() +
            (data[0] % 3 == 0 ? QStringLiteral("/notes.txt") : QStringLiteral("/slides.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
        file.close();
        item.fileUrl = QUrl::fromLocalFile(path);
        break;
    }
    default:
        item.text = QString::fromUtf8(bytes);
        break;
    }

    // The PDF reader's own code, in this process, where the fuzzer sees what it covers.
    const std::optional<DroppedContent> content =
        NotchDropReader::readNow({item}, [](const QString& path) {
            return PdfText::read(path, NotchDropReader::maxTextCharacters);
        });
    if (content) {
        if (UserCharacters::count(content->text) > NotchDropReader::maxTextCharacters)
            std::abort();
        if (content->label.isEmpty() || content->typed)
            std::abort();
        if (content->text.isEmpty() && content->images.isEmpty())
            std::abort();
    }
    return 0;
}
