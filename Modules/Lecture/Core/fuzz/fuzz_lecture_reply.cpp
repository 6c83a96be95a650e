// What the answer engines print, from arbitrary bytes: the persistent tool's stream lines, the
// reply they spell out, and a detection reply whole and as it streams in. Each reader gives a
// value or nothing, and a parsed detection keeps its promises (one flag at most, tidy texts, a
// bounded answer).
#include "CLI/ClaudeStream.h"
#include "Questions/DetectionParser.h"
#include "Questions/LectureText.h"
#include "Questions/PartialJSON.h"

#include <cstdint>
#include <cstdlib>

using namespace quorb::lecture;

namespace {

void readReply(const QString& text) {
    if (const std::optional<Detection> detection = DetectionParser::parse(text)) {
        if (detection->isQuestionToClass && detection->isStudentQuestion)
            std::abort();
        if (DetectionParser::clean(detection->question) != detection->question)
            std::abort();
        if (LectureText::length(detection->answer) > DetectionParser::maxAnswerCharacters + 1)
            std::abort();
        (void)detection->isActionable();
    }
    // A few cuts of the text, as the reply would arrive in pieces.
    for (qsizetype cut : {text.size() / 3, text.size() / 2, text.size()}) {
        const QString head = text.left(cut);
        (void)PartialJSON::boolValue(QStringLiteral("is_question_to_class"), head);
        (void)PartialJSON::stringValue(QStringLiteral("question"), head);
        (void)PartialJSON::stringValue(QStringLiteral("answer"), head);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readReply(text);

    // The same bytes as the persistent tool's output, one event a line: the deltas spell the
    // reply that is then read like any other.
    QString streamed;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)ClaudeStream::initModel(line);
        const ClaudeStreamEvent event = ClaudeStream::parse(line);
        if (event.kind == ClaudeStreamEvent::Kind::delta) {
            if (event.text.isEmpty())
                std::abort();
            streamed += event.text;
        } else if (event.kind == ClaudeStreamEvent::Kind::ignore && !event.text.isEmpty()) {
            std::abort();
        }
    }
    if (!streamed.isEmpty())
        readReply(streamed);
    return 0;
}
