// Our block parser plus inline spans over a mixed reply corpus of about 200 KB, beside md4c's
// own full parse of the same text with empty callbacks.
#include "BenchSupport.h"
#include "InlineText.h"
#include "MD.h"

#include <md4c.h>

#include <benchmark/benchmark.h>

using namespace quorb::desk;

namespace {

// Times four passes over one shared text, so their figures can be set against each other. The text
// is built on the first call and kept in a static; later calls hand out the same string, and each
// benchmark fetches it before its timed loop. Three passes start from MD::parse and differ in what
// follows: one batched inline render, one render per text, or none.
QString corpus() {
    static const QString text = [] {
        QString out;
        // The size counts UTF-16 units, so the loop ends at 204,800 or just above: the last reply
        // is appended whole.
        for (int i = 0; out.size() < 200 * 1024; ++i)
            out += quorb::bench::ordinaryMarkdownReply(i);
        return out;
    }();
    return text;
}

// As a message view renders: the blocks, then all their inline texts in one go.
void BM_BlocksAndInline(benchmark::State& state) {
    const QString text = corpus();
    for (auto _ : state) {
        QStringList texts;
        for (const MD& block : MD::parse(text)) {
            // A table's words are in its rows, one string per cell; code and rule blocks add no
            // inline text.
            if (block.kind == MD::Kind::table) {
                for (const QStringList& row : block.rows)
                    texts += row;
            } else if (block.kind != MD::Kind::code && block.kind != MD::Kind::rule) {
                texts << block.text;
            }
        }
        qsizetype spans = 0;
        for (const InlineText& inlineText : InlineText::renderAll(texts))
            spans += inlineText.spans.size();
        // Uses the sum, so the compiler can't drop the rendering as dead work.
        benchmark::DoNotOptimize(spans);
    }
    // Counted in UTF-8, as in the md4c run, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_BlocksAndInline)->Unit(benchmark::kMillisecond);

// The same with one inline parse per text.
void BM_BlocksAndInlinePerText(benchmark::State& state) {
    const QString text = corpus();
    for (auto _ : state) {
        qsizetype spans = 0;
        for (const MD& block : MD::parse(text)) {
            if (block.kind == MD::Kind::table) {
                for (const QStringList& row : block.rows) {
                    // A table of 3 rows by 4 cells makes 12 render calls here.
                    for (const QString& cell : row)
                        spans += InlineText::render(cell).spans.size();
                }
            } else if (block.kind != MD::Kind::code && block.kind != MD::Kind::rule) {
                spans += InlineText::render(block.text).spans.size();
            }
        }
        benchmark::DoNotOptimize(spans);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_BlocksAndInlinePerText)->Unit(benchmark::kMillisecond);

void BM_Md4cFullParse(benchmark::State& state) {
    const QByteArray text = corpus().toUtf8();
    // Zeroed because md4c rejects a nonzero abi_version and takes a null debug_log as none.
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    // md4c calls these without a null check, and a nonzero return would abort the parse early.
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            md_parse(text.constData(), MD_SIZE(text.size()), &parser, nullptr));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Md4cFullParse)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

void BM_BlocksOnly(benchmark::State& state) {
    const QString text = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(MD::parse(text));
}
BENCHMARK(BM_BlocksOnly)->Unit(benchmark::kMillisecond);

} // namespace
