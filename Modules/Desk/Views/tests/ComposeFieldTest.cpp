/*
 * Checks how a ComposeField shares its input with its owner: certain keys, pastes and drops are
 * offered to the owner's callbacks first, and the field applies its own rule when the owner
 * declines. FieldFixture shows the field in a window beside a second widget that can take the
 * focus, and its callbacks record what the owner was told, so a test acts on the field and then
 * reads the records. While an input method is composing, the keys bypass the owner. The other
 * tests cover the caret's units, which changes are signalled and when focus changes are told.
 */
#include "ComposeField.h"

#include "AsyncTest.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::spinUntil;

namespace {

// A field in a window, with every callback counted and the owner's answer to offered keys set
// by the test.
struct FieldFixture {
    // Declared before the two widgets built on it, since members are initialised in this order. As
    // their parent it also deletes them, so the raw pointers need no delete.
    QWidget window;
    ComposeField* field = new ComposeField(&window);
    QLineEdit* other = new QLineEdit(&window);
    int submits = 0;
    int escapes = 0;
    QList<ComposeKey> offered;
    // The answer onKey gives: true makes the field leave the key alone, false lets the field's own
    // rule run.
    bool ownerTakes = false;
    QList<bool> focus;

    FieldFixture() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        field->onSubmit = [this] { ++submits; };
        field->onEscape = [this] { ++escapes; };
        field->onKey = [this](ComposeKey key) {
            offered.append(key);
            return ownerTakes;
        };
        field->onFocus = [this](bool focused) { focus.append(focused); };
        window.resize(300, 200);
        window.show();
        field->setFocus();
    }

    // Sends what an input method sends while text is still being composed: a preedit with no
    // commit string, so nothing is settled in the document yet.
    void compose(const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(field, &event);
    }
};

} // namespace

TEST(ComposeField, KeysGoToTheOwnerFirstThenToTheFieldsOwnRules) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool ownerTakes;
        // The key the owner must have been offered, or nullopt if it must not be asked at all.
        std::optional<ComposeKey> offered;
        int submits;
        int escapes;
        QString text; // after the key, from "ab"
    };
    // Rows with ownerTakes set and nothing offered show that the owner has no say there:
    // Shift+Return still gives "ab\n" although the owner would have taken any key.
    const Case cases[] = {
        {"return sends", Qt::Key_Return, Qt::NoModifier, false, ComposeKey::enter, 1, 0, "ab"},
        {"owner took return", Qt::Key_Return, Qt::NoModifier, true, ComposeKey::enter, 0, 0, "ab"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false, ComposeKey::enter, 1, 0, "ab"},
        {"shift+return breaks", Qt::Key_Return, Qt::ShiftModifier, true, std::nullopt, 0, 0,
         "ab\n"},
        {"escape", Qt::Key_Escape, Qt::NoModifier, false, ComposeKey::escape, 0, 1, "ab"},
        {"owner took escape", Qt::Key_Escape, Qt::NoModifier, true, ComposeKey::escape, 0, 0, "ab"},
        {"tab inserts a tab", Qt::Key_Tab, Qt::NoModifier, false, ComposeKey::tab, 0, 0, "ab\t"},
        {"owner took tab", Qt::Key_Tab, Qt::NoModifier, true, ComposeKey::tab, 0, 0, "ab"},
        {"up", Qt::Key_Up, Qt::NoModifier, false, ComposeKey::up, 0, 0, "ab"},
        {"down", Qt::Key_Down, Qt::NoModifier, false, ComposeKey::down, 0, 0, "ab"},
        {"shift+up is not offered", Qt::Key_Up, Qt::ShiftModifier, true, std::nullopt, 0, 0, "ab"},
        {"a letter is not offered", Qt::Key_C, Qt::NoModifier, true, std::nullopt, 0, 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldFixture f;
        f.field->setText(QStringLiteral("ab"), 2);
        f.ownerTakes = c.ownerTakes;
        QTest::keyClick(f.field, Qt::Key(c.key), c.modifiers);
        // Comparing whole lists also catches a key that is offered twice.
        EXPECT_EQ(f.offered, c.offered ? QList<ComposeKey>{*c.offered} : QList<ComposeKey>{});
        EXPECT_EQ(f.submits, c.submits);
        EXPECT_EQ(f.escapes, c.escapes);
        EXPECT_EQ(f.field->text(), c.text);
    }
}

TEST(ComposeField, ACompositionKeepsReturnEscapeArrowsAndTabFromTheOwner) {
    FieldFixture f;
    f.field->setText(QStringLiteral("ab"), 2);
    f.ownerTakes = true;

    f.compose(QStringLiteral("にほ"));
    ASSERT_TRUE(f.field->composing());
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Tab})
        QTest::keyClick(f.field, key);
    EXPECT_TRUE(f.offered.isEmpty());

    // Return settles the composition and sends nothing.
    f.compose(QStringLiteral("にほ"));
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_FALSE(f.field->composing());
    EXPECT_EQ(f.submits, 0);
    EXPECT_TRUE(f.offered.isEmpty());
    // Kept as the baseline for Escape, which must leave the text exactly as it was before the
    // dropped preedit.
    const QString settled = f.field->text();
    EXPECT_TRUE(settled.endsWith(QStringLiteral("にほ"))) << settled.toStdString();

    // Escape drops it and never reaches the owner.
    f.compose(QStringLiteral("ん"));
    QTest::keyClick(f.field, Qt::Key_Escape);
    EXPECT_FALSE(f.field->composing());
    EXPECT_EQ(f.escapes, 0);
    EXPECT_EQ(f.field->text(), settled);

    // Afterwards the keys are the owner's again.
    f.ownerTakes = false;
    // The owner declines now, so Return goes on to the submit rule. A composition that had not
    // really ended would keep the count at 0.
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_EQ(f.submits, 1);
}

TEST(ComposeField, CaretIsInUtf16UnitsAndOnlyTheUsersChangesAreReported) {
    FieldFixture f;
    QList<std::pair<QString, int>> edits;
    QList<int> moves;
    // Connected before the first setText, so a report of a change made by the program would end up
    // in these lists.
    QObject::connect(f.field, &ComposeField::edited, [&](const QString& text, int caret) {
        edits.append({text, caret});
    });
    QObject::connect(f.field, &ComposeField::caretMoved, [&](int caret) { moves.append(caret); });

    const QString text = QStringLiteral("a😀b");
    f.field->setText(text, 99);
    EXPECT_EQ(f.field->caret(), 4); // clamped to the end: the emoji is two units
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(moves.isEmpty());

    f.field->setText(QStringLiteral("xyz"), 1);
    EXPECT_EQ(f.field->caret(), 1);
    // The same text again moves nothing, not even the selection.
    QTextCursor selection = f.field->textCursor();
    // Selects "xy", with the anchor at 0 and the position at 2. A setText that did not compare the
    // texts first would collapse this to a caret at 3.
    selection.setPosition(0);
    selection.setPosition(2, QTextCursor::KeepAnchor);
    f.field->setTextCursor(selection);
    // Drops whatever the direct cursor change reported, so that it cannot pass for the later move
    // by key.
    moves.clear();
    f.field->setText(QStringLiteral("xyz"), 3);
    EXPECT_EQ(f.field->textCursor().selectionStart(), 0);
    EXPECT_EQ(f.field->textCursor().selectionEnd(), 2);

    // The "a" is one unit and the emoji two, so 3 lies between the emoji and "b". Typing "c" moves
    // the caret to 4, and Left brings it back to 3.
    f.field->setText(text, 3); // after the emoji
    QTest::keyClicks(f.field, QStringLiteral("c"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), std::make_pair(QStringLiteral("a😀cb"), 4));
    QTest::keyClick(f.field, Qt::Key_Left);
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.last(), 3);
}

TEST(ComposeField, PasteIsOfferedToTheOwnerFirst) {
    FieldFixture f;
    // Plain text that looks like markup shows that a paste goes in letter by letter and is not
    // read as rich text.
    QApplication::clipboard()->setText(QStringLiteral("<b>pasted</b>"));
    int offers = 0;
    // Plays an owner that takes data whose text contains "take" and declines the rest. True means
    // the owner has dealt with the data and the field must insert nothing.
    f.field->onAttach = [&](const QMimeData& data) {
        ++offers;
        return data.text().contains(QStringLiteral("take"));
    };
    f.field->paste();
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(f.field->text(), QStringLiteral("<b>pasted</b>")); // declined: inserted as text

    QApplication::clipboard()->setText(QStringLiteral("take me"));
    f.field->paste();
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(f.field->text(), QStringLiteral("<b>pasted</b>"));

    // Files and images can be dropped on the field for the owner; a drop it takes inserts
    // nothing, one it declines goes in as text.
    QMimeData files;
    // This data carries both a file URL and a text. The text is what the callback looks at, and it
    // must not turn up in the field once the drop is taken.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/take.png"))});
    files.setText(QStringLiteral("take"));
    EXPECT_TRUE(f.field->canInsertFromMimeData(&files));
    QMimeData words;
    words.setText(QStringLiteral(" dropped"));
    for (QMimeData* data : {&files, &words}) {
        const QPoint at = f.field->viewport()->rect().center();
        // The enter comes before the drop, as in a real drag, and both go to the viewport, which
        // is the widget that receives drags in a scroll area.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.field->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.field->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // Two pastes and two drops; the canInsertFromMimeData question above does not count as an
    // offer.
    EXPECT_EQ(offers, 4);
    EXPECT_TRUE(f.field->text().contains(QStringLiteral("dropped")));
    EXPECT_FALSE(f.field->text().contains(QStringLiteral("take")));
}

TEST(ComposeField, FocusFollowsTheCounterAndIsReportedAfterTheChange) {
    FieldFixture f;
    f.window.activateWindow();
    // hasFocus is true only in an active window, so without this wait the checks below would fail
    // whatever the field does.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    ASSERT_TRUE(spinUntil([&] { return f.field->hasFocus(); }));

    f.other->setFocus();
    // Waits for the report and not just for the change, since the report comes on a later turn of
    // the event loop.
    ASSERT_TRUE(spinUntil([&] { return !f.focus.isEmpty() && !f.focus.last(); }));
    f.field->requestFocus(0); // the counter it started with
    // Gives a focus change that was put off the chance to happen before its absence is checked.
    QApplication::processEvents();
    EXPECT_TRUE(f.other->hasFocus());

    // A new counter value moves the focus at once; the same value given again, as at the end of
    // this test, leaves it where it is.
    f.field->requestFocus(1);
    EXPECT_TRUE(f.field->hasFocus());
    // Told on a later turn, never inside the change.
    EXPECT_FALSE(f.focus.last());
    ASSERT_TRUE(spinUntil([&] { return f.focus.last(); }));

    f.other->setFocus();
    f.field->requestFocus(1);
    EXPECT_TRUE(f.other->hasFocus());
}
