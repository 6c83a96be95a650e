// A detection reply from arbitrary engine output, whole and as it streams in: the whole-reply
// reader and the incremental reader give a value or nothing, and a parsed detection keeps its
// promises (one flag at most, tidy texts, a bounded answer).
#include "Questions/DetectionParser.h"
#include "Questions/LectureText.h"
#include "Questions/PartialJSON.h"

#include <cstdint>
#include <cstdlib>

using namespace quorb::lecture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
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
    return 0;
}
