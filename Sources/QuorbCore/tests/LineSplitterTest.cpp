#include "LineSplitter.h"

#include <gtest/gtest.h>

using namespace quorb;

namespace {
// Feeds `pieces` one after another and collects every line, in order.
QStringList split(const QList<QByteArray>& pieces) {
    LineSplitter splitter;
    QStringList lines;
    for (const QByteArray& piece : pieces)
        lines += splitter.feed(piece);
    return lines + splitter.finish();
}
} // namespace

TEST(LineSplitterTest, SplitsAtCrLfAndCrLfAcrossPieces) {
    const QStringList expected{"a", "b", "c", "d", "e"};
    const QList<QList<QByteArray>> ways{
        {"a\nb\n\nc\r\nd\re"},
        {"a\r", "\nb\n", "\nc\r", "\r\nd", "\r\n", "e"},
        {"a", "\r\n", "b", "\n\n\nc", "\r", "\r", "d\r\n\r\ne\n"},
        {"a\r\n\r\nb\r\rc\n\rd\n\r\ne\r\n"},
    };
    for (const auto& pieces : ways)
        EXPECT_EQ(split(pieces), expected) << pieces.join('|').toStdString();
}

TEST(LineSplitterTest, HandsOutALineAsSoonAsItsBreakArrives) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.feed("data: one"), QStringList());
    EXPECT_EQ(splitter.feed("\r"), QStringList{"data: one"}); // before knowing if LF follows
    EXPECT_EQ(splitter.feed("\ndata: two\n"), QStringList{"data: two"});
    EXPECT_EQ(splitter.finish(), QStringList());
}

TEST(LineSplitterTest, OtherUnicodeBreaksAndSplitCharactersStayInTheLine) {
    // U+2028, U+2029, U+0085, VT and FF may stand inside JSON text of one event.
    const QByteArray line = "data: {\"t\":\"a\xe2\x80\xa8"
                            "b\xe2\x80\xa9"
                            "c\xc2\x85"
                            "d\x0b\x0c"
                            "e\"}";
    const QStringList once = split({line + "\n"});
    ASSERT_EQ(once.size(), 1);
    EXPECT_EQ(once.first().toUtf8(), line);
    // A character cut between two pieces is put together again.
    EXPECT_EQ(split({"caf\xc3", "\xa9\n"}), QStringList{QStringLiteral("café")});
}
