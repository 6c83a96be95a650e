#include "NotchController.h"
#include "AppSettings.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "DiagnosticLog.h"
#include "NotchLayout.h"
#include "NotchModel.h"
#include "NotchPanel.h"
#include "NotchSnapshot.h"
#include "NotchView.h"
#include "TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Timers on a clock that moves only when the test says so.
class FakeScheduler : public NotchScheduler {
public:
    struct Entry {
        qint64 due;
        int interval;
        std::function<void()> action;
        std::shared_ptr<bool> alive;
        quint64 order;
    };
    class FakeHandle : public Handle {
    public:
        explicit FakeHandle(std::shared_ptr<bool> alive)
            : alive_(std::move(alive)) {}
        ~FakeHandle() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };

    std::unique_ptr<Handle> after(int ms, std::function<void()> action) override {
        return add(ms, 0, std::move(action));
    }
    std::unique_ptr<Handle> every(int ms, std::function<void()> action) override {
        return add(ms, ms, std::move(action));
    }

    void advance(qint64 ms) {
        const qint64 target = now + ms;
        while (true) {
            std::erase_if(entries, [](const Entry& e) { return !*e.alive; });
            auto next = std::min_element(entries.begin(), entries.end(), [](auto& a, auto& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == entries.end() || next->due > target)
                break;
            now = next->due;
            auto action = next->action;
            auto alive = next->alive;
            if (next->interval > 0) {
                next->due += next->interval;
                next->order = ++counter;
            } else {
                entries.erase(next);
            }
            if (*alive)
                action();
        }
        now = target;
    }

    qint64 now = 0;

private:
    std::unique_ptr<Handle> add(int ms, int interval, std::function<void()> action) {
        auto alive = std::make_shared<bool>(true);
        entries.push_back({now + ms, interval, std::move(action), alive, ++counter});
        return std::make_unique<FakeHandle>(alive);
    }

    std::vector<Entry> entries;
    quint64 counter = 0;
};

class FakeDesktop : public NotchEnvironment {
public:
    bool available() const override { return true; }
    QList<Screen> screens() const override { return screenList; }
    Pointer pointer() const override { return current; }
    void setInputRegion(QWidget*, const QRegion& r, bool whole) override {
        region = r;
        wholeWindow = whole;
        ++regionWrites;
    }
    void preparePanel(QWidget*) override {}

    QList<Screen> screenList{
        {QStringLiteral("HDMI-1"), QRectF(0, 0, 1280, 800), 0, -1, -1, false, true}};
    Pointer current{QPointF(640, 600), false, 0};
    QRegion region;
    bool wholeWindow = false;
    int regionWrites = 0;
};

// A screen with a camera housing 200 wide and 32 high, for the notch geometry.
NotchEnvironment::Screen notchedScreen() {
    return {QStringLiteral("eDP-1"), QRectF(0, 0, 1512, 982), 32, 656, 656, true, true};
}

const BrandTheme& controllerTheme() {
    static const BrandTheme shared(std::nullopt, ArchivoFonts::shared(), [] { return true; });
    return shared;
}

class NotchControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        make();
    }

    void make(QList<NotchEnvironment::Screen> screens = {}) {
        controller.reset();
        desktop = std::make_shared<FakeDesktop>();
        if (!screens.isEmpty())
            desktop->screenList = screens;
        scheduler = std::make_shared<FakeScheduler>();
        NotchController::Options options;
        options.environment = desktop;
        options.scheduler = scheduler;
        options.theme = &controllerTheme();
        options.reduceMotion = [] { return true; };
        options.performHaptic = [this](Haptics::Pattern p) { ++haptics[p]; };
        options.readDrop =
            [this](QList<NotchDropReader::DropItem>) -> QCoro::Task<std::optional<DroppedContent>> {
            co_return dropResult;
        };
        controller = std::make_unique<NotchController>(options);
        controller->onAsk = [this](const DroppedContent& c) { asked.push_back(c); };
        controller->onDismiss = [this] { ++dismissals; };
    }

    NotchModel& model() { return controller->model(); }
    IslandPhase phase() { return model().phase(); }

    // Moves the pointer and lets the panel report it, as a pointer event would.
    void pointAt(QPointF position, bool leftDown = false) {
        desktop->current.position = position;
        desktop->current.leftDown = leftDown;
        controller->track();
    }
    QPointF overIsland() const { return {640, 1}; }
    QPointF away() const { return {640, 600}; }

    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<FakeScheduler> scheduler;
    std::unique_ptr<NotchController> controller;
    std::map<Haptics::Pattern, int> haptics;
    std::vector<DroppedContent> asked;
    int dismissals = 0;
    std::optional<DroppedContent> dropResult;
};

} // namespace

TEST_F(NotchControllerTest, GeometryFollowsTheScreen) {
    EXPECT_TRUE(controller->isShown());
    EXPECT_FALSE(model().hasNotch());
    EXPECT_EQ(model().expandedWidth(), 400);
    EXPECT_EQ(controller->panelFrame(), QRect(320, 0, 640, 320));
    EXPECT_EQ(model().islandSize(), QSizeF(120, 0));
    // The idle island has no height; a strip at the top edge still reaches it.
    EXPECT_EQ(controller->islandRect(), QRectF(580, -4, 120, 7));
    EXPECT_EQ(controller->dropZone(), QRectF(430, -4, 420, 88));

    // Expanded width with a notch: 200 gives 420, 300 460, 520 640; the notch is the idle
    // hit rectangle.
    const struct {
        double notchWidth;
        double expanded;
    } widths[] = {{200, 420}, {300, 460}, {520, 640}};
    for (const auto& w : widths) {
        auto screen = notchedScreen();
        screen.auxiliaryLeft = screen.auxiliaryRight = (1512 - w.notchWidth) / 2;
        make({screen});
        EXPECT_TRUE(model().hasNotch());
        EXPECT_EQ(model().notchWidth(), w.notchWidth);
        EXPECT_EQ(model().expandedWidth(), w.expanded);
        EXPECT_EQ(controller->islandRect(), QRectF(756 - w.notchWidth / 2, -4, w.notchWidth, 36));
    }
    // A camera housing without side areas is no notch; a built-in screen wins over the primary.
    auto noAreas = notchedScreen();
    noAreas.auxiliaryLeft = -1;
    make({noAreas});
    EXPECT_FALSE(model().hasNotch());
    NotchEnvironment::Screen external{
        QStringLiteral("DP-1"), QRectF(0, 0, 1920, 1080), 0, -1, -1, false, true};
    NotchEnvironment::Screen laptop{
        QStringLiteral("eDP-1"), QRectF(1920, 0, 1280, 800), 0, -1, -1, true, false};
    EXPECT_EQ(NotchController::targetScreen({external, laptop})->name, QStringLiteral("eDP-1"));
    EXPECT_FALSE(NotchController::targetScreen({}));
}

TEST_F(NotchControllerTest, PresentHoldsThenFoldsToThePillThenIdle) {
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("You"), false);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    EXPECT_TRUE(model().answerFinal());
    EXPECT_EQ(model().answerArrival(), 1);
    EXPECT_GT(model().contentHeight(), 0);
    scheduler->advance(9'999);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    scheduler->advance(1);
    EXPECT_EQ(phase(), IslandPhase::compact);
    scheduler->advance(59'999);
    EXPECT_EQ(phase(), IslandPhase::compact);
    scheduler->advance(1);
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_EQ(model().answer(), QStringLiteral("A")); // texts stay

    // The same texts again while expanded are not new but restart the hold.
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("You"), false);
    EXPECT_EQ(model().answerArrival(), 2); // from idle it counts as new
    scheduler->advance(5'000);
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("You"), false);
    EXPECT_EQ(model().answerArrival(), 2);
    scheduler->advance(9'000);
    EXPECT_EQ(phase(), IslandPhase::expanded);

    // Blank answers and questions change nothing.
    controller->present(QStringLiteral("Other"), QStringLiteral(" \n"), QString(), false);
    controller->showQuestion(QStringLiteral("\t"), QString(), false);
    EXPECT_EQ(model().question(), QStringLiteral("Q"));
}

TEST_F(NotchControllerTest, StreamedAnswerHoldsOnlyOnceFinal) {
    controller->showQuestion(QStringLiteral("Why?"), QStringLiteral("Teacher"), true);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    EXPECT_EQ(haptics[Haptics::Pattern::generic], 1);
    const int arrival = model().answerArrival();
    controller->updateAnswer(QStringLiteral("Because"), false);
    controller->updateAnswer(QStringLiteral("Because of"), false);
    EXPECT_EQ(model().answerArrival(), arrival + 1);
    scheduler->advance(60'000);
    EXPECT_EQ(phase(), IslandPhase::expanded); // no hold while streaming
    controller->updateAnswer(QStringLiteral("Because of tides."), true);
    EXPECT_TRUE(model().answerFinal());
    scheduler->advance(10'000);
    EXPECT_EQ(phase(), IslandPhase::compact);

    // hide() keeps the texts; a tap on idle shows the answer again.
    controller->hide();
    EXPECT_EQ(phase(), IslandPhase::idle);
    controller->tapped();
    EXPECT_EQ(phase(), IslandPhase::expanded);
    EXPECT_EQ(model().answer(), QStringLiteral("Because of tides."));
}

TEST_F(NotchControllerTest, HoverDebouncesAndHoldExpiresUnderThePointer) {
    // Crossing in under 40 ms causes no peek.
    pointAt(overIsland());
    scheduler->advance(39);
    pointAt(away());
    scheduler->advance(400);
    EXPECT_EQ(phase(), IslandPhase::idle);

    // Resting 40 ms peeks; leaving and coming back within 220 ms keeps the peek.
    pointAt(overIsland());
    scheduler->advance(40);
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(haptics[Haptics::Pattern::alignment], 1);
    EXPECT_TRUE(controller->takesMouse());
    pointAt(away());
    EXPECT_FALSE(controller->takesMouse());
    scheduler->advance(100);
    pointAt(overIsland());
    scheduler->advance(300);
    EXPECT_EQ(phase(), IslandPhase::peek);
    pointAt(away());
    scheduler->advance(220);
    EXPECT_EQ(phase(), IslandPhase::idle);

    // A final answer while the pointer rests on it: the hold expires without effect; leaving
    // folds it 3 s later.
    controller->showQuestion(QStringLiteral("Q"), QString(), false);
    pointAt({640, 20});
    scheduler->advance(40);
    controller->updateAnswer(QStringLiteral("A"), true);
    scheduler->advance(15'000);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    pointAt(away());
    scheduler->advance(220 + 2'999);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    scheduler->advance(1);
    EXPECT_EQ(phase(), IslandPhase::compact);

    // Hovering the pill opens it; leaving folds it at once.
    pointAt(overIsland());
    scheduler->advance(40);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    pointAt(away());
    scheduler->advance(220);
    EXPECT_EQ(phase(), IslandPhase::compact);
}

TEST_F(NotchControllerTest, SwipeUpDismissesOnceAndTapBringsTheAnswerBack) {
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    controller->swiped(true);
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(haptics[Haptics::Pattern::levelChange], 1);
    controller->swiped(true); // idle: nothing
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(haptics[Haptics::Pattern::levelChange], 1);

    // The tap forgets the dismissal; a new swipe reports again.
    controller->tapped();
    EXPECT_EQ(phase(), IslandPhase::expanded);
    scheduler->advance(10'000);
    EXPECT_EQ(phase(), IslandPhase::compact);
    controller->swiped(true);
    EXPECT_EQ(dismissals, 2);

    // With the answer still empty nothing is reported.
    controller->showQuestion(QStringLiteral("Q2"), QString(), false);
    controller->swiped(true);
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_EQ(dismissals, 2);

    // A tap on an expanded answer folds it.
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    controller->tapped();
    EXPECT_EQ(phase(), IslandPhase::compact);
}

TEST_F(NotchControllerTest, TypedQuestionGoesToOnAsk) {
    controller->swiped(false);
    EXPECT_EQ(phase(), IslandPhase::input);
    EXPECT_TRUE(controller->panel().allowKey());
    EXPECT_EQ(model().focusRequest(), 1);
    EXPECT_TRUE(controller->takesMouse());
    controller->swiped(false); // nothing while typing

    // Blanks cancel.
    model().setInputText(QStringLiteral("  \n"));
    controller->submitInput();
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_TRUE(asked.empty());

    controller->tapped(); // no answer yet: the field
    EXPECT_EQ(phase(), IslandPhase::input);
    model().setInputText(QStringLiteral("  What is entropy? \n"));
    controller->submitInput();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(
        asked[0],
        (DroppedContent{
            QStringLiteral("What is entropy?"), {}, QStringLiteral("What is entropy?"), true}));
    EXPECT_EQ(phase(), IslandPhase::input); // until the session shows the question
    EXPECT_TRUE(model().inputText().isEmpty());
    EXPECT_FALSE(controller->panel().allowKey());
    controller->showQuestion(QStringLiteral("What is entropy?"), QStringLiteral("You"), false);
    EXPECT_EQ(phase(), IslandPhase::expanded);

    // Swiping up while typing cancels.
    controller->swiped(false);
    controller->swiped(true);
    EXPECT_EQ(phase(), IslandPhase::idle);
}

TEST_F(NotchControllerTest, LosingFocusAbandonsTheQuestionButNotWhileSubmitting) {
    controller->tapped();
    model().setInputText(QStringLiteral("half a quest"));
    emit controller->panel().resignedKey();
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_TRUE(model().inputText().isEmpty());
    EXPECT_FALSE(controller->panel().allowKey());

    // Submitting releases the keyboard; the focus loss that follows (X delivers it later)
    // does not abandon the question handed over.
    controller->tapped();
    model().setInputText(QStringLiteral("whole question"));
    controller->submitInput();
    emit controller->panel().resignedKey();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("whole question"));
    EXPECT_EQ(phase(), IslandPhase::input);
}

TEST_F(NotchControllerTest, DragsTargetTheDropZoneWithAGrace) {
    // A drag starts elsewhere: the button goes down, then the drag selection changes.
    pointAt(away(), true);
    desktop->current.dragChangeCount = 1;
    pointAt({640, 40}, true); // inside the drop zone
    EXPECT_TRUE(model().dropping());
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_TRUE(controller->takesMouse());
    EXPECT_TRUE(desktop->region.contains(QPoint(320, 40))); // the zone in panel coordinates
    EXPECT_EQ(haptics[Haptics::Pattern::alignment], 1);
    EXPECT_FALSE(controller->hovering()); // not updated during a drag

    // Leaving the zone: 350 ms later the peek goes; steps meanwhile do not postpone it.
    pointAt(away(), true);
    scheduler->advance(200);
    pointAt({640, 40}, true); // back within the grace: no new target yet
    pointAt(away(), true);
    scheduler->advance(149);
    EXPECT_TRUE(model().dropping());
    scheduler->advance(1);
    EXPECT_FALSE(model().dropping());
    EXPECT_EQ(phase(), IslandPhase::idle);

    // Releasing ends the drag.
    pointAt(away(), false);
    EXPECT_FALSE(controller->takesMouse());

    // A drag over an expanded island leaves it expanded.
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    pointAt(away(), true);
    desktop->current.dragChangeCount = 2;
    pointAt({640, 40}, true);
    EXPECT_TRUE(model().dropping());
    EXPECT_EQ(phase(), IslandPhase::expanded);
}

TEST_F(NotchControllerTest, DropsGoToOnAskOrPeekAnError) {
    dropResult = DroppedContent{QStringLiteral("text"), {}, QStringLiteral("“text”"), false};
    EXPECT_TRUE(controller->dropped({}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].label, QStringLiteral("“text”"));
    EXPECT_EQ(haptics[Haptics::Pattern::levelChange], 1);

    // Nothing readable while expanded: the error peek, then idle (not expanded).
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    dropResult.reset();
    EXPECT_TRUE(controller->dropped({}));
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(model().peekMessage(), NotchController::dropFailureText);
    EXPECT_EQ(model().islandSize(), QSizeF(340, 28));
    scheduler->advance(2'499);
    EXPECT_EQ(phase(), IslandPhase::peek);
    scheduler->advance(1);
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_TRUE(model().peekMessage().isEmpty());
    EXPECT_EQ(asked.size(), 1u);
}

// A standing notice (the microphone lost) shows in the peek strip wherever the island would
// rest or show the pill of the last answer; an open answer keeps its place until it folds, a
// pointer leaving, a drag or an unreadable drop's peek end on the notice again, and clearing it
// rests the island.
TEST_F(NotchControllerTest, ANoticeStandsWhereTheIslandWouldRest) {
    const QString lost = QStringLiteral("Microphone lost. Waiting for it to come back…");
    controller->setNotice(lost);
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(model().peekMessage(), lost);
    EXPECT_EQ(model().islandSize(), QSizeF(340, 28));

    // An answer opens over it, and folds onto it rather than into the pill; a tap brings the
    // answer back.
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    EXPECT_EQ(phase(), IslandPhase::expanded);
    scheduler->advance(10'000);
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(model().peekMessage(), lost);
    controller->tapped();
    EXPECT_EQ(phase(), IslandPhase::expanded);
    controller->hide();
    EXPECT_EQ(phase(), IslandPhase::peek);

    // The pointer passing over and away leaves it standing.
    pointAt(overIsland());
    scheduler->advance(40);
    pointAt(away());
    scheduler->advance(220);
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(model().peekMessage(), lost);

    // An unreadable drop says so for its moment, then the notice is back.
    dropResult.reset();
    controller->dropped({});
    EXPECT_EQ(model().peekMessage(), NotchController::dropFailureText);
    scheduler->advance(2'500);
    EXPECT_EQ(phase(), IslandPhase::peek);
    EXPECT_EQ(model().peekMessage(), lost);

    controller->setNotice(QString());
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_TRUE(model().peekMessage().isEmpty());

    // Over the pill of the last answer too; gone, the island rests.
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    scheduler->advance(10'000);
    ASSERT_EQ(phase(), IslandPhase::compact);
    controller->setNotice(lost);
    EXPECT_EQ(phase(), IslandPhase::peek);
    controller->setNotice(QString());
    EXPECT_EQ(phase(), IslandPhase::idle);
}

TEST_F(NotchControllerTest, HapticsFollowTheSetting) {
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::haptics, false);
    controller->showQuestion(QStringLiteral("Q"), QString(), false);
    controller->swiped(true);
    EXPECT_TRUE(haptics.empty());
}

TEST_F(NotchControllerTest, HidingStopsTrackingAndShowingReturnsToIdle) {
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    controller->setShown(false);
    EXPECT_FALSE(controller->isShown());
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_EQ(phase(), IslandPhase::idle);
    controller->setShown(true);
    EXPECT_TRUE(controller->isShown());
    EXPECT_EQ(phase(), IslandPhase::idle);
    EXPECT_EQ(model().answer(), QStringLiteral("A"));
}

TEST_F(NotchControllerTest, ExpandingWritesTheGeometryLine) {
    QFile::remove(QDir(DiagnosticLog::folder()).filePath(DiagnosticLog::notchLog));
    controller->present(QStringLiteral("What?"), QStringLiteral("This."), QString(), false);
    QFile log(QDir(DiagnosticLog::folder()).filePath(DiagnosticLog::notchLog));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QString expected =
        QStringLiteral("open: screen {{0, 0}, {1280, 800}} safeTop 0.0 | notch no 0x0 | island "
                       "400x%1 (Widgets %2) | panel 320,0 640x320 | font %3 | q 5 a 5")
            .arg(int(model().islandSize().height()))
            .arg(int(model().pillHeight()))
            .arg(controllerTheme().fontBase() ? QStringLiteral("Archivo") : QStringLiteral("SF"));
    EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Widgets measured content"))) << text.toStdString();
}

TEST_F(NotchControllerTest, SampleStatesPresentOnEitherScreen) {
    const auto& variants = NotchSnapshot::variants();
    ASSERT_EQ(variants.size(), 6);
    EXPECT_EQ(variants[0].answer,
              QStringLiteral("It means \u201Csum\u201D: add up the terms for each value of the "
                             "index."));
    EXPECT_EQ(variants[4].phase, IslandPhase::peek);
    EXPECT_EQ(variants[5].phase, IslandPhase::input);
    for (bool notch : {false, true}) {
        make(notch ? QList<NotchEnvironment::Screen>{notchedScreen()}
                   : QList<NotchEnvironment::Screen>{});
        for (int i : {0, 1, 2}) {
            const auto& v = variants[i];
            controller->present(v.question, v.answer, v.askedBy, v.dimmed);
            EXPECT_EQ(phase(), IslandPhase::expanded);
            EXPECT_EQ(model().hasNotch(), notch); // the real screen decides
            EXPECT_EQ(model().contentHeight(),
                      NotchLayout::contentHeight(v.question, v.askedBy, v.answer, v.dimmed,
                                                 model().expandedWidth(), notch,
                                                 model().notchHeight(), controllerTheme()));
        }
    }
}
