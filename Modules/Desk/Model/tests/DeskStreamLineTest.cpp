#include "LiveDeskAPI.h"

#include <gtest/gtest.h>

using namespace quorb;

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
    for (const auto& c : cases) {
        const auto events = LiveDeskAPI::batchFromLine(c.line);
        EXPECT_EQ(events.has_value(), c.read) << c.line.toStdString();
        if (events) {
            EXPECT_EQ(events->cursor, "c");
        }
    }
}
