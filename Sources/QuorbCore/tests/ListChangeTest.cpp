/*
 * Tests that a ListChangeRecorder sums single steps on a list of unique keys into one ListChange.
 * Each step goes through Keys, which edits a real list and tells the recorder the same thing, so
 * the two can't drift apart. Taking the change then looks up positions in the list as it stands at
 * that moment. Fixed cases compare the sum with an expected value, random ones check it by its
 * effect: test::follow must lead from the list at the last take to the current one.
 */
#include "ListChange.h"
#include "FollowChange.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

using namespace quorb;

namespace {

struct Keys {
    QStringList list;
    ListChangeRecorder recorder;

    void insert(qsizetype at, const QString& key) {
        list.insert(at, key);
        recorder.insert(key);
    }
    void remove(const QString& key) {
        // removeOne and the indexOf in take() find the first match only, so a key must not be in
        // the list twice.
        list.removeOne(key);
        recorder.remove(key);
    }
    void update(const QString& key) { recorder.update(key); }
    ListChange take() {
        return recorder.take([this](const QString& key) { return list.indexOf(key); });
    }
};

} // namespace

TEST(ListChangeTest, StepsSumToTheirNetEffect) {
    struct Case {
        const char* name;
        std::function<void(Keys&)> steps;
        ListChange expected;
    };
    const QList<Case> cases = {
        {"nothing", [](Keys&) {}, {}},
        {"in and out again",
         [](Keys& k) {
             k.insert(1, "x");
             k.remove("x");
         },
         {}},
        {"an update of a new row is the insertion",
         [](Keys& k) {
             k.insert(0, "x");
             k.update("x");
         },
         {{}, {"x"}, {}}},
        {"an update of a row then gone is the removal",
         [](Keys& k) {
             k.update("b");
             k.remove("b");
         },
         {{"b"}, {}, {}}},
        {"a move",
         [](Keys& k) {
             // A move has no kind of its own: the key is named as both removed and inserted, and
             // the later update is absorbed by the insertion.
             k.remove("a");
             k.insert(2, "a");
             k.update("a");
         },
         {{"a"}, {"a"}, {}}},
        {"moved, then gone",
         [](Keys& k) {
             k.remove("a");
             k.insert(2, "a");
             k.remove("a");
         },
         {{"a"}, {}, {}}},
        {"insertions and updates by position, removals as they left",
         [](Keys& k) {
             // The list ends as x, a, y. So x comes before y although it was inserted later, b
             // comes before c in the order they left, and the update of c is lost with its row.
             k.update("c");
             k.insert(3, "y");
             k.remove("b");
             k.insert(0, "x");
             k.update("a");
             k.remove("c");
         },
         {{"b", "c"}, {"x", "y"}, {"a"}}},
        {"a reset says nothing else",
         [](Keys& k) {
             k.insert(0, "x");
             k.recorder.reset();
         },
         {{}, {}, {}, true}},
    };
    for (const Case& c : cases) {
        Keys keys{{"a", "b", "c"}, {}};
        const QStringList before = keys.list;
        c.steps(keys);
        const ListChange change = keys.take();
        EXPECT_EQ(change, c.expected) << c.name;
        EXPECT_EQ(test::follow(before, change, keys.list), keys.list) << c.name;
        EXPECT_TRUE(keys.take().isEmpty()) << c.name << ": taking starts afresh";
    }
}

// Random steps on a list of unique keys, summed in random chunks: following each sum takes the
// view from one list to the next, and only rows updated in place are named as updated.
TEST(ListChangeTest, FollowingTheSumsGivesTheList) {
    // The fixed seed makes a failing run and step repeatable.
    QRandomGenerator random(18);
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    for (int run = 0; run < 200; ++run) {
        Keys keys;
        QStringList seen;
        QSet<QString> touched;
        for (int step = 0; step < 60; ++step) {
            const QString key = QString::number(pick(12));
            const qsizetype at = keys.list.indexOf(key);
            if (at < 0) {
                // The bound is exclusive, so the extra one allows appending, and gives 0 for an
                // empty list.
                keys.insert(pick(int(keys.list.size()) + 1), key);
            } else if (pick(3) == 0) {
                keys.remove(key);
            } else if (pick(2) == 0) {
                keys.remove(key);
                keys.insert(pick(int(keys.list.size()) + 1), key);
            } else {
                keys.update(key);
                touched.insert(key);
            }
            if (pick(4) == 0) {
                const ListChange change = keys.take();
                ASSERT_EQ(test::follow(seen, change, keys.list), keys.list)
                    << "run " << run << " step " << step;
                for (const QString& k : change.updated) {
                    // This holds one way only: a touched key may since have been moved or removed,
                    // and then is not named as updated.
                    EXPECT_TRUE(touched.contains(k));
                    EXPECT_FALSE(change.inserted.contains(k));
                }
                seen = keys.list;
                touched.clear();
            }
        }
    }
}
