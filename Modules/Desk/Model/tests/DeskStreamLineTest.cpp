/*
 * Checks how LiveDeskAPI turns one line of the event stream into a batch. A line gives a batch if
 * it starts exactly with "data:" and the rest parses as complete batch JSON; other lines give an
 * empty optional instead of an error. The second test feeds lines one after another, because the
 * conversion buffer outlives a single call.
 */
#include "LiveDeskAPI.h"

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;

TEST(DeskStreamLineTest, ReadsOnlyDataLinesHoldingABatch) {
    const QString batch = R"({"cursor":"c","reset":false,"messages":[],"pending":[],)"
                          R"("status":"ready"})";
    const struct {
        QString line;
        bool read;
    } cases[] = {
        {"data:" + batch, true},
        {"data: " + batch, true},
        {"data:     " + batch, true},
        // Only spaces are dropped; what else stays must itself be JSON whitespace.
        {"data:\t" + batch, true},
        {"data:" + QString(QChar(0x00A0)) + batch, false},
        {"DATA: " + batch, false},
        {" data: " + batch, false},
        {"event: desk", false},
        {": keep-alive", false},
        {"id: 4", false},
        {"retry: 100", false},
        {"", false},
        {"data:", false},
        {"data: {", false},
        {R"(data: {"reset":false,"messages":[],"status":"ready"})", false},
        {"data: " + batch + " trailing", false},
    };
    // The line itself is printed on failure, since the cases carry no names.
    for (const auto& c : cases) {
        const auto events = LiveDeskAPI::batchFromLine(c.line);
        EXPECT_EQ(events.has_value(), c.read) << c.line.toStdString();
        if (events) {
            EXPECT_EQ(events->cursor, "c");
        }
    }
}

// Lines are converted to UTF-8 in a buffer kept between lines: text beyond ASCII, a huge line
// and the lines after it all read as they stand.
TEST(DeskStreamLineTest, ReadsAnyTextLineAfterLine) {
    const auto line = [](const QString& cursor) {
        return QString(R"(data: {"cursor":"%1","reset":false,"messages":[],"pending":[],)"
                       R"("status":"working"})")
            .arg(cursor);
    };
    const QString huge(200000, QChar('x'));
    // The short cursors after the huge one would read wrongly if bytes of the longer line were
    // left in the buffer.
    const QString texts[] = {"c1", QString::fromUtf8("caf\u00e9 \u2603 \U0001F600"), huge, "c2",
                             "c"};
    for (const QString& text : texts) {
        const auto events = LiveDeskAPI::batchFromLine(line(text));
        ASSERT_TRUE(events.has_value()) << text.left(20).toStdString();
        EXPECT_EQ(events->cursor, text);
        EXPECT_EQ(events->status, DeskState::working);
    }
    // A lone surrogate has no valid UTF-8 form; such a line gives no batch and does not throw.
    EXPECT_FALSE(LiveDeskAPI::batchFromLine("data: " + QString(QChar(0xD800)) + "{}"));
}
