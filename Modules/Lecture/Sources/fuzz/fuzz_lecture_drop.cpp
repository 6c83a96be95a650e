// A drop on the island from arbitrary bytes: the first byte says what was dropped (a text file,
// a PDF file, or dragged text), the rest is its content. The reader gives a question's content or
// nothing, never more text than it promises, and a label whenever it gives content.
//
// The drop is read as Quorb reads it. Our code runs in this process, where the fuzzer sees it and
// its time-out catches a hang of ours: the drop reader, the start of the PDF reader program and
// the reading of what it prints. The PDF library runs in that program, as in Quorb: on a damaged
// file (a page tree that holds itself) it may stay busy for good, and the program is then killed
// at its limit and the PDF gives its name, which is no fault. That limit is shorter here than
// Quorb's, so that every input, its stop included, takes at most half of libFuzzer's time-out
// (10 s, scripts/fuzz) on a loaded machine with two cores: an input that holds the reader to the
// limit (the seed cyclic-pages.pdf) never passes the time-out by chance.
#include "CLI/HelperProgram.h"
#include "FuzzScratch.h"
#include "NotchDropReader.h"
#include "UserCharacters.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quorb::lecture;

namespace {

// Seconds a PDF may be read before the reader is killed.
constexpr double pdfLimit = 2;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    // Without them every PDF would give its name, and the run would still pass.
    for (const char* helper : {HelperProgram::supervisor, HelperProgram::pdfReader}) {
        if (!HelperProgram::find(QLatin1String(helper))) {
            std::fprintf(stderr, "fuzz_lecture_drop: %s is not built beside it\n", helper);
            std::abort();
        }
    }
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

    const std::optional<DroppedContent> content =
        QCoro::waitFor(NotchDropReader::readWithPdfLimit({item}, pdfLimit));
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
