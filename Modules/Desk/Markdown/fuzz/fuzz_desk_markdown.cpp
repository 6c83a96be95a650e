// Any bytes through the block parser, the inline spans and the highlighter: some rendering,
// never a crash, a hang or a span outside its text; the inline texts of one message parsed
// together render as each parsed alone.
#include "Highlight.h"
#include "InlineText.h"
#include "MD.h"

#include <cstdlib>

using namespace quorb::desk;

namespace {

void check(const InlineText& t) {
    qsizetype end = 0;
    for (const InlineSpan& s : t.spans) {
        if (s.start < end || s.length <= 0 || s.start + s.length > t.text.size())
            std::abort();
        end = s.start + s.length;
    }
}

void check(const HighlightedCode& h, const QString& code) {
    qsizetype end = 0;
    for (const CodeRun& r : h.runs) {
        if (r.start != end || r.length <= 0)
            std::abort();
        end += r.length;
    }
    if (h.text != code || end != code.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    check(InlineText::render(text));
    QStringList texts;
    QList<InlineText> one;
    for (const MD& block : MD::parse(text)) {
        switch (block.kind) {
        case MD::Kind::code:
            check(Highlight::code(block.text, block.language), block.text);
            break;
        case MD::Kind::table:
            for (const QStringList& row : block.rows) {
                for (const QString& cell : row) {
                    texts << cell;
                    one << InlineText::render(cell);
                    check(one.back());
                }
            }
            break;
        default:
            texts << block.text;
            one << InlineText::render(block.text);
            check(one.back());
            break;
        }
    }
    // All texts in one parse render exactly as each on its own.
    if (InlineText::renderAll(texts) != one)
        std::abort();
    // Every text as code too, under a "#" language, SQL and none.
    for (const char* lang : {"", "sh", "sql", "diff"})
        check(Highlight::code(text, QString::fromLatin1(lang)), text);
    return 0;
}
