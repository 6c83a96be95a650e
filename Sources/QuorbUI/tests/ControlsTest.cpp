/*
 * Checks the look and size of small themed controls by rendering them off screen and comparing
 * pixels with the theme's colours. A typical test builds a widget, puts it in a state, takes a
 * `shot` of it and samples points whose meaning follows from the padding and border widths; sizes
 * and baselines are checked against font metrics. `over` works out what a translucent colour
 * becomes on its ground, and `near` compares with a tolerance for rounding and antialiasing. Tests
 * that depend on keyboard focus must first wait for their window to become active.
 */
#include "BaselineGlyph.h"
#include "ElidedLabel.h"
#include "Gallery.h"
#include "QButtonStyle.h"
#include "QField.h"
#include "ReduceMotion.h"
#include "Status.h"
#include "SymbolImage.h"
#include "TextPaint.h"
#include "Theme.h"

#include "AsyncTest.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace quorb;
using quorb::test::saveToGallery;

namespace {

// `top` drawn over `bottom` with `top`'s own opacity.
QColor over(const QColor& top, const QColor& bottom) {
    // Blends channel by channel and returns an opaque colour; the alpha of `bottom` plays no part,
    // so it should be opaque. Black at 0.18 over a channel of 200 gives 200 * 0.82 = 164.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Colours as the widget shows them on the theme's ground.
::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3) {
    // Each channel must be within the tolerance on its own, and alpha is not compared. With the
    // default of 3, a red of 100 matches 103 but not 104.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.name().toStdString() << " instead of " << expected.name().toStdString();
}

// The image is filled with the theme's ground first and the render flags leave out the window
// background, so whatever the widget does not paint, such as the outside of a rounded corner,
// reads as ground. The image has the widget's size, so sample coordinates are widget coordinates.
QImage shot(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Theme::standard().ground);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The variable is set only while the object is constructed, so the setting has to be read in the
// constructor. The tests hand the raw pointer to a `Status`, so the returned owner must be
// declared before that status and outlive it.
std::unique_ptr<ReduceMotion> motion(bool on) {
    qputenv("QUORB_REDUCE_MOTION", on ? "1" : "0");
    auto out = std::make_unique<ReduceMotion>();
    qunsetenv("QUORB_REDUCE_MOTION");
    return out;
}

} // namespace

TEST(QButtonStyle, LooksByKindStateAndPress) {
    const Theme& t = Theme::standard();
    // The pressed primary fill is the accent darkened by 18% black, which leaves 82% of each
    // channel.
    const QColor pressedPrimary = over(QColor::fromRgbF(0, 0, 0, 0.18f), t.accent);
    const struct {
        QButtonStyle::Kind kind;
        bool enabled, pressed;
        QColor fill, text;
        bool border;
        const char* name;
    } cases[] = {
        {QButtonStyle::Kind::primary, true, false, t.accent, t.onAccent, false, "primary"},
        {QButtonStyle::Kind::primary, true, true, pressedPrimary, t.onAccent, false,
         "primary-pressed"},
        {QButtonStyle::Kind::primary, false, false, t.raised, t.inkSoft, true, "primary-disabled"},
        {QButtonStyle::Kind::primary, false, true, t.raised, t.inkSoft, true,
         "primary-disabled-clicked"},
        {QButtonStyle::Kind::quiet, true, false, t.raised, t.ink, true, "quiet"},
        {QButtonStyle::Kind::quiet, true, true, t.raisedHigh, t.ink, true, "quiet-pressed"},
        {QButtonStyle::Kind::quiet, false, false, t.raised, t.inkSoft, true, "quiet-disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Disabled through its container, as a form is.
        QWidget container;
        container.setEnabled(c.enabled);
        auto* layout = new QHBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(QStringLiteral("Sign in"), &container);
        QButtonStyle::apply(button, c.kind);
        layout->addWidget(button);
        container.resize(container.sizeHint());
        container.show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        // The shot has to be taken between press and release, since the button is down only in
        // that span. A disabled button must ignore the press, stay up and emit no click on
        // release.
        if (c.pressed)
            QTest::mousePress(button, Qt::LeftButton);
        EXPECT_EQ(button->isDown(), c.pressed && c.enabled);
        const QImage image = shot(button);
        saveToGallery(image, QStringLiteral("button-") + QString::fromUtf8(c.name));
        if (c.pressed)
            QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), c.pressed && c.enabled ? 1 : 0);

        const int mid = image.height() / 2;
        EXPECT_TRUE(near(image.pixelColor(6, mid), c.fill)); // side padding
        // The leftmost column at mid height is clear of the rounded corners. A bordered button
        // shows the translucent edge colour blended over its own fill there; a borderless one
        // shows the plain fill.
        EXPECT_TRUE(near(image.pixelColor(0, mid), c.border ? over(t.edge, c.fill) : c.fill));
        // The wide tolerance of 40 allows for antialiasing of the curve reaching into the corner
        // pixel.
        EXPECT_TRUE(near(image.pixelColor(0, 0), t.ground, 40)) << "rounded corner";
        // The label's darkest or brightest pixel is its text colour.
        bool sawText = false;
        // The scan leaves out 14 pixels on either side, the padding, so that a border pixel cannot
        // be taken for text. One matching pixel is enough and ends both loops.
        for (int x = 14; x < image.width() - 14 && !sawText; ++x) {
            for (int y = 0; y < image.height() && !sawText; ++y)
                sawText = near(image.pixelColor(x, y), c.text, 6);
        }
        EXPECT_TRUE(sawText);
        EXPECT_EQ(button->font(), t.button);
    }
}

TEST(QButtonStyle, PadsTheLabelAndIsAtLeastThirtyHigh) {
    QPushButton button(QStringLiteral("Cancel"));
    QButtonStyle::apply(&button, QButtonStyle::Kind::quiet);
    const int text = QFontMetrics(Theme::standard().button).horizontalAdvance(button.text());
    EXPECT_EQ(button.sizeHint().height(), 30);
    // The 28 is 14 pixels of padding on either side of the label. Up to 4 pixels more are
    // accepted, so a label 40 wide may ask for 68 to 72.
    EXPECT_GE(button.sizeHint().width(), text + 28);
    EXPECT_LE(button.sizeHint().width(), text + 28 + 4);
}

TEST(QButtonStyle, TintsItsIconLikeItsText) {
    const Theme& t = Theme::standard();
    QPushButton button;
    // The icon is made in pure green, a colour the finished button should not contain, so that any
    // part left untinted stands out.
    button.setIcon(SymbolImage::icon(QStringLiteral("arrow.up.circle.fill"), Qt::green, Qt::green));
    button.setIconSize(QSize(16, 16));
    QButtonStyle::apply(&button, QButtonStyle::Kind::primary);
    button.resize(button.sizeHint());
    const QImage image = shot(&button);
    saveToGallery(image, QStringLiteral("button-icon"));
    int white = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // This runs over the whole image, so the fill and the corners have to pass too. White
            // has equal green and red and passes; untinted green (0, 255, 0) fails because 255 is
            // more than 0 + 40.
            EXPECT_LE(c.green(), c.red() + 40) << "the icon's own colour shows";
            white += near(image.pixelColor(x, y), t.onAccent, 8) ? 1 : 0;
        }
    }
    // The button has no text, so pixels in the text colour can come only from the tinted icon.
    // Without this check an icon that was not drawn at all would pass the loop above.
    EXPECT_GT(white, 5);
}

TEST(QField, BorderFollowsKeyboardFocus) {
    const Theme& t = Theme::standard();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = qField(new QLineEdit(&window));
    field->setPlaceholderText(QStringLiteral("Username"));
    auto* other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.resize(320, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget reports keyboard focus only while its window is active, so the test stops here if
    // activation fails rather than reporting wrong borders.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(field->font(), t.body);
    const auto border = [&](const char* name) {
        const QImage image = shot(field);
        saveToGallery(image, QString::fromUtf8(name));
        // The three samples at mid height are the outermost column, the one next to it and one
        // inside the border. An unfocused border is one pixel wide, so column 1 already shows the
        // fill; a focused one is two wide, so columns 0 and 1 both show the accent and column 4
        // the fill.
        const int mid = image.height() / 2;
        return std::array{image.pixelColor(0, mid), image.pixelColor(1, mid),
                          image.pixelColor(4, mid)};
    };

    // Focus is moved away explicitly, so the first shot does not depend on which field took it
    // when the window became active.
    other->setFocus();
    auto unfocused = border("field");
    EXPECT_TRUE(near(unfocused[0], over(t.edge, t.raised), 6));
    EXPECT_TRUE(near(unfocused[1], t.raised));
    EXPECT_TRUE(near(unfocused[2], t.raised));

    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    auto focused = border("field-focused");
    EXPECT_TRUE(near(focused[0], t.accent));
    EXPECT_TRUE(near(focused[1], t.accent));
    EXPECT_TRUE(near(focused[2], t.raised));

    other->setFocus();
    unfocused = border("field-unfocused-again");
    EXPECT_TRUE(near(unfocused[0], over(t.edge, t.raised), 6));
    EXPECT_TRUE(near(unfocused[1], t.raised));

    // The text keeps its place whichever border shows.
    field->setText(QStringLiteral("ada"));
    // The cursor rectangle stands in for the position of the text: text and cursor index are the
    // same in both readings, so its corner moves only if the padding fails to make up for the
    // thicker focused border.
    const QRect focusedText = [&] {
        field->setFocus();
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    }();
    other->setFocus();
    EXPECT_EQ(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(),
              focusedText.topLeft());
}

// The text sits 10 pixels from the leading edge and the field is 8 pixels taller than a line
// at each of top and bottom, focused or not.
TEST(QField, TextIsPaddedTenByEight) {
    const Theme& t = Theme::standard();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = qField(new QLineEdit(QStringLiteral("H"), &window));
    auto* other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The left bearing is the gap between where a glyph starts and where its ink begins, so the
    // first ink is expected at the 10 pixels of padding plus that gap.
    const int sideBearing = qRound(QFontMetricsF(t.body).leftBearing(QLatin1Char('H')));
    for (bool focused : {false, true}) {
        focused ? field->setFocus() : other->setFocus();
        // The 16 is 8 pixels above and 8 below the line: a line height of 18 gives a field 34
        // high. The border has to fit inside that, or focus would change the size.
        EXPECT_EQ(field->sizeHint().height(), QFontMetrics(t.body).height() + 16) << focused;
        const QImage image = shot(field);
        const int mid = image.height() / 2;
        // Starting at column 3 steps past the border, which is two pixels wide at most. The scan
        // then stops at the first pixel that differs from the fill by more than 24 in some
        // channel, or at the image's right edge if there is no ink.
        int ink = 3;
        while (ink < image.width() && near(image.pixelColor(ink, mid), t.raised, 24))
            ++ink;
        EXPECT_NEAR(ink, 10 + sideBearing, 1) << "focused " << focused;
    }
}

TEST(Status, ActiveDotPulsesUnlessMotionIsReduced) {
    const Theme& t = Theme::standard();
    for (bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        const auto setting = motion(reduced);
        Status status(QStringLiteral("Listening"), true, nullptr, setting.get());
        // The pulse is tied to being shown: a status built as active must stay still until
        // `show()`.
        EXPECT_FALSE(status.isPulsing()) << "nothing runs before it is shown";
        status.resize(status.sizeHint());
        status.show();
        EXPECT_EQ(status.isPulsing(), !reduced);
        if (reduced) {
            const QImage image = shot(&status);
            saveToGallery(image, QStringLiteral("status-active"));
            // Column 3 at mid height falls inside the dot. The colour is checked only with reduced
            // motion, where the opacity stays at 1; in a running pulse it would depend on the
            // moment of the shot.
            EXPECT_TRUE(near(image.pixelColor(3, image.height() / 2), t.ink));
            EXPECT_EQ(status.dotOpacity(), 1.0);
        } else {
            // The dot fades towards 0.35, never below.
            qreal lowest = 1;
            // The smallest opacity seen is kept across polls, because the pulse may already be
            // rising again at the next one. Waiting for less than 0.6 proves a real fade, and the
            // check after it allows for floating-point error at the 0.35 floor.
            EXPECT_TRUE(quorb::test::spinUntil([&] {
                lowest = std::min(lowest, status.dotOpacity());
                return lowest < 0.6;
            }));
            EXPECT_GE(lowest, 0.35 - 1e-6);
        }
    }
}

TEST(Status, GoingInactiveStopsThePulseAndSoftensTheLine) {
    const Theme& t = Theme::standard();
    const auto setting = motion(false);
    Status status(QStringLiteral("Listening"), true, nullptr, setting.get());
    status.resize(status.sizeHint());
    status.show();
    ASSERT_TRUE(status.isPulsing());
    status.setActive(false);
    EXPECT_FALSE(status.isPulsing());
    const QImage image = shot(&status);
    saveToGallery(image, QStringLiteral("status-inactive"));
    // An inactive dot is the soft ink at 70% opacity, so the expected pixel is that colour blended
    // over the ground.
    QColor soft = t.inkSoft;
    soft.setAlphaF(0.7f);
    EXPECT_TRUE(near(image.pixelColor(3, image.height() / 2), over(soft, t.ground)));
    bool sawSoftText = false, sawInk = false;
    // Starting at column 12 leaves the dot out, so the colours found belong to the label alone. It
    // must contain the soft ink and no pixel of the full ink.
    for (int x = 12; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            sawSoftText |= near(image.pixelColor(x, y), t.inkSoft, 6);
            sawInk |= near(image.pixelColor(x, y), t.ink, 6);
        }
    }
    EXPECT_TRUE(sawSoftText);
    EXPECT_FALSE(sawInk);
    EXPECT_EQ(status.font(), t.small);
    EXPECT_EQ(status.accessibleName(), QStringLiteral("Listening"));

    status.setActive(true);
    EXPECT_TRUE(status.isPulsing()) << "the pulse starts again";
}

// Shared by the size-hint tests of two widgets. The words are read with `fromLatin1`, so an entry
// with characters outside Latin-1 would come out garbled.
const char* const statusWords[] = {"ready",     "working",    "ended",
                                   "online",    "connecting", "reconnecting",
                                   "Listening", "off",        "Ada Lovelace"};

// At its own size the status shows its whole label: the width it asks for is never rounded below
// what the label's letters take.
TEST(Status, ItsSizeHintHoldsTheWholeLabel) {
    const Theme& t = Theme::standard();
    for (const QFont& font : {t.small, t.label, t.meta}) {
        for (const char* word : statusWords) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(word, font.family()).toStdString());
            Status status(QString::fromLatin1(word), false);
            // The font is replaced after construction, so the size hint has to follow the current
            // font and not the one the status began with.
            status.setFont(font);
            status.resize(status.sizeHint());
            const QImage own = shot(&status);
            // The same status with room to spare draws the same pixels where they overlap.
            Status roomy(QString::fromLatin1(word), false);
            roomy.setFont(font);
            // Only the width grows. With the same height the label keeps its vertical place, so
            // after cropping to the first size any difference means that the narrower status cut
            // or shortened its label.
            roomy.resize(status.sizeHint() + QSize(40, 0));
            const QImage wide = shot(&roomy).copy(QRect(QPoint(), own.size()));
            EXPECT_EQ(own, wide);
        }
    }
}

// The same for a line cut with "…": given the width it asks for, it shows all of itself.
TEST(ElidedLabel, AtItsSizeHintTheLineIsWhole) {
    const Theme& t = Theme::standard();
    for (const QFont& font : {t.small, t.label, t.meta}) {
        for (const char* word : statusWords) {
            ElidedLabel label(QString::fromLatin1(word));
            paintText(&label, font, t.ink);
            label.resize(label.sizeHint());
            label.show();
            // `text()` gives the line as shown, with its \"…\" when cut, so equality with the full
            // word means that nothing was cut.
            EXPECT_EQ(label.text(), QString::fromLatin1(word)) << font.family().toStdString();
        }
    }
}

// A row that becomes the open one sets its name in a heavier face: the line is cut again for it.
TEST(ElidedLabel, AnotherFontCutsTheLineAgain) {
    const Theme& t = Theme::standard();
    ElidedLabel label(QStringLiteral("A name that is longer than the label is wide"));
    paintText(&label, t.small, t.ink);
    label.resize(120, label.sizeHint().height());
    label.show();
    // This copy keeps the cut made for the small font, to compare with the one made after the font
    // changes. The label is not resized in between, so the font change alone has to trigger the
    // new cut.
    const QString small = label.text();
    paintText(&label, t.head, t.ink);
    EXPECT_NE(label.text().toStdString(), small.toStdString());
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
    // The new cut must fit the width as measured in the new font; half a pixel is allowed for
    // fractional advances.
    EXPECT_LE(QFontMetricsF(label.font()).horizontalAdvance(label.text()),
              label.contentsRect().width() + 0.5);
}

namespace {

// The rows from the first to the last that hold anything but the ground; {-1, -1} when none.
std::pair<int, int> inkRows(const QImage& image) {
    std::pair<int, int> rows{-1, -1};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact, so even the faintest antialiased pixel counts as ink. It
            // needs an image filled with the opaque ground, as `shot` makes. The first inked row
            // is set once and the last moves on with each inked row: ink on rows 5, 6 and 9 gives
            // {5, 9}, the gap being ignored.
            if (image.pixel(x, y) != Theme::standard().ground.rgb()) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.second = y;
                break;
            }
        }
    }
    return rows;
}

} // namespace

// The prompt glyph beside a line of text: whatever its own face (a taller fixed-width face than
// the text's, a smaller one), the line is as tall as the text alone, and the glyph stands on the
// text's first baseline, whole.
TEST(BaselineGlyph, StandsOnTheTextsBaselineAndNeverMakesTheLineTaller) {
    const Theme& t = Theme::standard();
    // Taller and shorter faces than the text's: a prompt stays about the text's size.
    const QFont faces[] = {Theme::code(14, QFont::DemiBold), Theme::code(18, QFont::DemiBold),
                           Theme::code(9), t.meta, Theme::font(17, 850, 112)};
    for (const QFont& text : {t.body, t.small}) {
        for (const QFont& face : faces) {
            SCOPED_TRACE(QStringLiteral("%1 %2px beside %3 %4px")
                             .arg(QFontInfo(face).family())
                             .arg(QFontInfo(face).pixelSize())
                             .arg(QFontInfo(text).family())
                             .arg(QFontInfo(text).pixelSize())
                             .toStdString());
            // The same inset goes to the glyph and to the label's top margin, so both baselines
            // should move down together.
            for (const int top : {0, 7}) {
                QWidget line;
                auto* row = new QHBoxLayout(&line);
                row->setContentsMargins(0, 0, 0, 0);
                auto* glyph = new BaselineGlyph(QStringLiteral("›"), face, t.ink, text, top);
                // Top alignment keeps the layout from stretching or centring the glyph, so both
                // widgets start at y = 0 and their baselines can be compared directly.
                row->addWidget(glyph, 0, Qt::AlignTop);
                QLabel* words = ViewText::label(QStringLiteral("words"), text, t.ink);
                words->setContentsMargins(0, top, 0, 0);
                row->addWidget(words, 0, Qt::AlignTop);
                line.adjustSize();
                EXPECT_EQ(line.height(), words->sizeHint().height()) << top;

                const qreal baseline = top + QFontMetricsF(text).ascent();
                EXPECT_DOUBLE_EQ(glyph->baseline(), baseline);
                // The same glyph drawn on that baseline with room all round: where its ink lies.
                constexpr int room = 40;
                // The reference has 40 spare rows above and about as many below the baseline. For
                // a baseline of 13.5 it is 13 + 80 = 93 rows high and the glyph is drawn at 53.5.
                // A whole-number shift keeps the fraction of the baseline, so the glyph is
                // rasterised at the same vertical offset as in the widget.
                QImage free(glyph->width(), int(baseline) + 2 * room, QImage::Format_ARGB32);
                free.fill(t.ground);
                QPainter painter(&free);
                painter.setPen(t.ink);
                painter.setFont(face);
                painter.drawText(QPointF(0, baseline + room), QStringLiteral("›"));
                painter.end();
                const auto expected = inkRows(free);
                ASSERT_GE(expected.first, 0) << "the glyph draws nothing";
                // Row `room` of the reference is the widget's top row. Ink above it would lie
                // outside the widget and could not be shown.
                EXPECT_GE(expected.first, room) << "it would be cut at the top";
                const auto shown = inkRows(shot(glyph));
                // Subtracting `room` turns reference rows into widget rows: ink starting at row 52
                // must start at row 12 in the widget. Matching the first and last rows shows that
                // the glyph is neither shifted nor clipped.
                EXPECT_EQ(shown.first, expected.first - room) << top;
                EXPECT_EQ(shown.second, expected.second - room) << top;
            }
        }
    }
}

// A word beside a line of text ("queued", with its descender): it stands on the text's first
// baseline, the line is as tall as the text alone, and the word shows whole, its descender too.
TEST(BaselineGlyph, AWordShowsItsDescenderAndNeverMakesTheLineTaller) {
    const Theme& t = Theme::standard();
    for (const QFont& text : {t.small, t.body}) {
        for (const QFont& face : {Theme::code(11.5), Theme::code(9), t.meta}) {
            SCOPED_TRACE(QStringLiteral("%1 %2px beside %3px")
                             .arg(QFontInfo(face).family())
                             .arg(QFontInfo(face).pixelSize())
                             .arg(QFontInfo(text).pixelSize())
                             .toStdString());
            QWidget line;
            auto* row = new QHBoxLayout(&line);
            row->setContentsMargins(0, 0, 0, 0);
            // No top inset is passed here, so the expected baseline is simply the ascent of the
            // text's font.
            auto* glyph = BaselineGlyph::word(QStringLiteral("queued"), face, t.ink, text);
            row->addWidget(glyph, 0, Qt::AlignTop);
            QLabel* words = ViewText::label(QStringLiteral("words"), text, t.ink);
            row->addWidget(words, 0, Qt::AlignTop);
            line.adjustSize();
            EXPECT_EQ(line.height(), words->sizeHint().height());
            EXPECT_DOUBLE_EQ(glyph->baseline(), QFontMetricsF(text).ascent());

            constexpr int room = 40;
            QImage free(glyph->width(), glyph->height() + 2 * room, QImage::Format_ARGB32);
            free.fill(t.ground);
            QPainter painter(&free);
            painter.setPen(t.ink);
            painter.setFont(face);
            painter.drawText(QPointF(0, glyph->baseline() + room), QStringLiteral("queued"));
            painter.end();
            const auto expected = inkRows(free);
            // This also catches a word that draws nothing, since `inkRows` then returns -1, which
            // is below `room`.
            ASSERT_GE(expected.first, room) << "it would be cut at the top";
            const auto shown = inkRows(shot(glyph));
            EXPECT_EQ(shown.first, expected.first - room);
            // The last inked row belongs to the descender of the \"q\". A widget too short for it
            // would end its ink higher than the reference does.
            EXPECT_EQ(shown.second, expected.second - room) << "the descender is cut";
        }
    }
}
