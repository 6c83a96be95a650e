/*
 * Drives modal dialogs from within. A call that shows one returns only when the dialog closes, so
 * each test first hands its steps to whenModal and then makes the call. A timer running in the
 * dialog's event loop finds it and performs the steps, which type, press keys or click until it
 * closes. What the steps see is checked on the spot or passed out through captured variables, and
 * returned values are compared after the call. Three tests also save a picture of the dialog.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quorb::lecture;

namespace {

// Runs `act` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> act) {
    // The timer has to outlive this function, which returns before the dialog exists, so it sits
    // on the heap and is deleted by its own callback. It goes on polling until a modal widget is
    // visible, so each whenModal needs a dialog call after it.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The timer is stopped before act runs, so that events handled inside act cannot start the
        // steps a second time. Its deletion is put off because it is still emitting the signal
        // that led here.
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

// The text is compared as the button holds it, where an ampersand to be shown is doubled: the
// label "Delete & merge" is found as "Delete && merge". If none matches, the test is marked as
// failed and null is returned.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// For a person to look at.
void saveToGallery(QWidget* dialog, const QString& name) {
    const QDir gallery(QCoreApplication::applicationDirPath() + QStringLiteral("/gallery"));
    // save does not create folders, so the gallery is made first; mkpath also succeeds when it
    // already exists.
    gallery.mkpath(QStringLiteral("."));
    dialog->grab().save(gallery.filePath(name + QStringLiteral(".png")));
}

void click(QWidget* dialog, const QString& text) {
    if (QPushButton* b = button(dialog, text))
        b->click();
}

} // namespace

TEST(DialogsTest, AskTextGivesTheTrimmedTextOrNothing) {
    // No value is expected both for Cancel, even with a usable name in the field, and for a text
    // of blanks alone, which trims to nothing.
    const struct {
        QString initial;
        std::optional<QString> typed; // replaces the field's text when set
        QString pressed;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("  Ada \n"), std::nullopt, QStringLiteral("Rename"), QStringLiteral("Ada")},
        {QString(), QStringLiteral(" Grace Hopper\t"), QStringLiteral("Rename"),
         QStringLiteral("Grace Hopper")},
        {QString(), QStringLiteral("   "), QStringLiteral("Rename"), std::nullopt},
        {QStringLiteral("Ada"), std::nullopt, QStringLiteral("Cancel"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The steps run while askText is still waiting, so these locals are alive when they are
        // written through the references.
        QSize fieldSize;
        bool focused = false;
        whenModal([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            fieldSize = field->size();
            // The dialog is asked for its own focus widget, which does not depend on the window
            // being the active one.
            focused = dialog->focusWidget() == field;
            // The field shows the first text as given, blanks included; trimming is expected only
            // in the result.
            EXPECT_EQ(field->text(), c.initial);
            saveToGallery(dialog, QStringLiteral("lecture-ask-text"));
            if (c.typed) {
                // Typed keys are added to what the field holds, so it is emptied first.
                field->clear();
                QTest::keyClicks(field, *c.typed);
            }
            click(dialog, c.pressed);
        });
        const auto result =
            Dialogs::askText(QStringLiteral("Name this voice"), QStringLiteral("Who is speaking?"),
                             c.initial, QStringLiteral("Rename"));
        EXPECT_EQ(result, c.expected) << c.pressed.toStdString();
        EXPECT_EQ(fieldSize, QSize(280, 24));
        EXPECT_TRUE(focused);
    }
}

// No button is clicked here: Return in the field alone must end the dialog as a confirmation. The
// ampersand has to come back single, since it is typed text and not a button label.
TEST(DialogsTest, ReturnConfirmsTheTypedText) {
    whenModal([](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(field, QStringLiteral("Physics & Maths"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs::askText(QStringLiteral("New class"), QString(), QString(),
                               QStringLiteral("Create")),
              QStringLiteral("Physics & Maths"));
}

TEST(DialogsTest, ConfirmIsTrueOnlyForTheDestructiveButton) {
    whenModal([](QWidget* dialog) {
        QPushButton* destroy = button(dialog, QStringLiteral("Delete && merge"));
        ASSERT_NE(destroy, nullptr);
        // A property that was never set reads as false, so this also fails when the mark is
        // missing.
        EXPECT_TRUE(destroy->property("destructive").toBool());
        saveToGallery(dialog, QStringLiteral("lecture-confirm"));
        destroy->click();
    });
    EXPECT_TRUE(Dialogs::confirm(QStringLiteral("Delete this class?"),
                                 QStringLiteral("Its questions are removed."),
                                 QStringLiteral("Delete & merge")));

    whenModal([](QWidget* dialog) { click(dialog, QStringLiteral("Cancel")); });
    EXPECT_FALSE(Dialogs::confirm(QStringLiteral("Delete?"), QString(), QStringLiteral("Delete")));

    // Escape is the other way out and has to count as a refusal, like Cancel.
    whenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_FALSE(Dialogs::confirm(QStringLiteral("Delete?"), QString(), QStringLiteral("Delete")));
}

// The destructive button is never the default: the dialog opens on Cancel, Return cancels, even
// from the destructive button; only a deliberate Space there confirms.
TEST(DialogsTest, ConfirmOpensOnCancelAndReturnNeverDestroys) {
    const struct {
        QList<Qt::Key> keys; // to the focused widget, in turn
        bool expected;
    } cases[] = {
        {{Qt::Key_Return}, false},
        {{Qt::Key_Enter}, false},
        {{Qt::Key_Backtab, Qt::Key_Return}, false},
        {{Qt::Key_Backtab, Qt::Key_Space}, true},
    };
    for (const auto& c : cases) {
        QString focusedAtFirst;
        QString focusedLast;
        whenModal([&](QWidget* dialog) {
            // Focus is compared by accessible name, and an empty one stands for no focus at all.
            focusedAtFirst = dialog->focusWidget() ? dialog->focusWidget()->accessibleName() : "";
            EXPECT_TRUE(button(dialog, QStringLiteral("Cancel"))->isDefault());
            EXPECT_FALSE(button(dialog, QStringLiteral("Delete all"))->isDefault());
            for (const Qt::Key key : c.keys) {
                // This is noted before each key, so after the loop it names the widget that got
                // the last one. For Backtab and then Space it is first "Cancel" and then "Delete
                // all"; with a single key it stays "Cancel".
                focusedLast = dialog->focusWidget() ? dialog->focusWidget()->accessibleName() : "";
                // The focus widget is looked up again for each key, because Backtab moves the
                // focus to the other button.
                QTest::keyClick(dialog->focusWidget(), key);
            }
        });
        EXPECT_EQ(Dialogs::confirm(QStringLiteral("Delete all voice data?"), QString(),
                                   QStringLiteral("Delete all")),
                  c.expected)
            << c.keys.size() << " keys, the last " << c.keys.last();
        EXPECT_EQ(focusedAtFirst, QStringLiteral("Cancel"));
        EXPECT_EQ(focusedLast,
                  c.keys.size() > 1 ? QStringLiteral("Delete all") : QStringLiteral("Cancel"));
    }
}

TEST(DialogsTest, LongTextScrollsInsideAFixedView) {
    // The size with one line of text is the measure for the second dialog, which must not grow
    // with its 200 lines.
    QSize shortSize;
    whenModal([&](QWidget* dialog) {
        shortSize = dialog->size();
        click(dialog, QStringLiteral("Close"));
    });
    Dialogs::showText(QStringLiteral("Found"), QStringLiteral("one line"));

    // The lines hold markup on purpose: the view must give back the tags as plain characters.
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("Question %1: <b>why</b> is the sky blue?\n").arg(i);
    whenModal([&](QWidget* dialog) {
        auto* view = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->size(), QSize(460, 300));
        EXPECT_TRUE(view->isReadOnly());
        // A maximum above zero means that the text is taller than the view, so it can be scrolled.
        EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(view->toPlainText(), longText);
        EXPECT_EQ(dialog->size(), shortSize);
        saveToGallery(dialog, QStringLiteral("lecture-show-text"));
        click(dialog, QStringLiteral("Close"));
    });
    Dialogs::showText(QStringLiteral("Found"), longText);
}
