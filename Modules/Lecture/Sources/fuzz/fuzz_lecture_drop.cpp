// A drop on the island from arbitrary bytes: the first byte says what was dropped (a text file,
// a PDF file, or dragged text), the rest is its content. The reader gives a question's content or
// nothing, never more text than it promises, and a label whenever it gives content.
#include "FuzzScratch.h"
#include "LectureEngine.h"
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

namespace {

// The engine module's PDF reader, without loading the speech engine around it.
class PdfOnlyEngine final : public LectureEngine {
public:
    std::unique_ptr<SpeechDecoder> makeDecoder(const QString&) const override { return {}; }
    std::unique_ptr<MfccFrontEnd::Implementation> makeFrontEnd() const override { return {}; }
    std::unique_ptr<PitchTracker::Implementation> makePitchTracker() const override { return {}; }
    std::unique_ptr<AudioInput> makeMicrophone() const override { return {}; }
    bool hasAudioInput() const override { return false; }
    void watchAudioInputs(QObject*, std::function<void()>) const override {}
    std::optional<QString> pdfText(const QString& path, qsizetype enough) const override {
        return readPdfText(path, enough);
    }
};

} // namespace

const LectureEngine* LectureEngine::shared(QString*) {
    static const PdfOnlyEngine engine;
    return &engine;
}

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

    const std::optional<DroppedContent> content = NotchDropReader::readNow({item});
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
