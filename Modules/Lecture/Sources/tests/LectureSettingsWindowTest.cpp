/*
 * Operates the settings window the way a user does, with key presses and clicks, and checks three
 * places: the controls, the status line and the settings file on disk. Each test starts from an
 * emptied temporary home and a PATH without tools, so what the window finds is what the test has
 * put there. Values stored before the window is built show up in its fields, while edits reach the
 * file only through Save or Return. The last test replaces the desktop's handler for file
 * addresses for a moment, to catch the folder being opened.
 */
#include "LectureSettingsWindow.h"
#include "AppSettings.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "QButtonStyle.h"
#include "ShownText.h"
#include "TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Catches the folder the window asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot taking a QUrl: the desktop services call it by its name, given as the
    // string "open" when the handler is registered.
    void open(const QUrl& url) { urls.append(url); }
};

class LectureSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        // No tool anywhere: the search looks only at the temporary home and an empty PATH.
        savedPath_ = qgetenv("PATH");
        // The folder is never created, so nothing is found through PATH. The variable belongs to
        // the whole process, which is why TearDown puts the saved value back for the tests that
        // follow.
        qputenv("PATH", QFile::encodeName(test::TestHome::path() + QStringLiteral("/empty")));
    }
    void TearDown() override { qputenv("PATH", savedPath_); }

    // Reads the file itself and not AppSettings, so the tests see what was really written. A file
    // that does not exist yet or cannot be read gives an empty object, in which no key is present.
    static QJsonObject stored() {
        QFile file(AppSettings::lectureDefaults()->fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Goes through key events, so the field sees the same edits as from a user. The old text is
    // selected and deleted first, which leaves an empty field even when the new text is empty.
    static void retype(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    BrandTheme theme_{QStringLiteral(":/Lecture/Brand"), ArchivoFonts::shared(), {}};
    QByteArray savedPath_;
};

} // namespace

TEST_F(LectureSettingsWindowTest, EmptyStoreShowsTheDefaults) {
    LectureSettingsWindow window(&theme_);
    window.present();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("tembrel settings"));
    EXPECT_EQ(window.width(), 560);
    EXPECT_GE(window.height(), 420);
    // Nothing is squeezed: every label gets the height it asks for.
    for (const QLabel* label : window.findChildren<QLabel*>())
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
    EXPECT_EQ(window.enginePopup()->count(), 2);
    EXPECT_EQ(window.enginePopup()->currentText(), QStringLiteral("Claude CLI"));
    EXPECT_EQ(window.enginePopup()->itemText(1), QStringLiteral("Codex CLI (untested)"));
    EXPECT_EQ(window.modelField()->text(), QStringLiteral("haiku"));
    EXPECT_EQ(window.modelField()->placeholderText(), QStringLiteral("haiku"));
    EXPECT_EQ(window.summaryField()->text(), QStringLiteral("sonnet"));
    EXPECT_TRUE(window.summaryField()->isEnabled());
    // The field stays empty without a stored path and shows its hint as a placeholder, whereas the
    // model fields are filled with their default names.
    EXPECT_EQ(window.pathField()->text(), QString());
    EXPECT_EQ(window.pathField()->placeholderText(), LectureSettingsWindow::pathPlaceholder());
    EXPECT_TRUE(window.speakerCheckbox()->isChecked());
    EXPECT_EQ(window.speakerCheckbox()->text(),
              QStringLiteral("Live speaker detection on this computer"));
    EXPECT_EQ(window.pathStatus()->accessibleName(),
              QStringLiteral("claude isn't installed in the usual places. Enter its path."));

    // For a person to look at.
    const QDir gallery(QCoreApplication::applicationDirPath() + QStringLiteral("/gallery"));
    gallery.mkpath(QStringLiteral("."));
    window.grab().save(gallery.filePath(QStringLiteral("lecture-settings.png")));
}

// The window's controls are the application's: its buttons in the shared style, Save the
// primary one at the end of the fields' row, every row in one face.
TEST_F(LectureSettingsWindowTest, ControlsTakeTheApplicationsLook) {
    LectureSettingsWindow window(&theme_);
    window.present();
    QPushButton* open = nullptr;
    QPushButton* save = nullptr;
    // The buttons are looked up by the text a user sees. Both pointers stay null if a text
    // changes, and the assertion after the loop stops the test before they are used.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Open transcript folder"))
            open = button;
        if (button->text() == QStringLiteral("Save"))
            save = button;
    }
    ASSERT_TRUE(open && save);
    // Gives no value for a button with some other style, so a button that missed the shared style
    // fails the comparison instead of being dereferenced.
    const auto kind = [](QPushButton* button) -> std::optional<QButtonStyle::Kind> {
        if (const auto* style = qobject_cast<const QButtonStyle*>(button->style()))
            return style->kind();
        return std::nullopt;
    };
    EXPECT_EQ(kind(open), QButtonStyle::Kind::quiet);
    EXPECT_EQ(kind(save), QButtonStyle::Kind::primary);
    EXPECT_TRUE(save->isDefault());
    // The controls may sit in different parents, so their right edges can be compared only once
    // they are mapped to the window.
    const auto right = [&](QWidget* widget) {
        return widget->mapTo(&window, QPoint(widget->width(), 0)).x();
    };
    const QList<QWidget*> fields{window.enginePopup(), window.modelField(), window.summaryField(),
                                 window.pathField()};
    for (QWidget* field : fields)
        EXPECT_EQ(right(field), right(save)) << field->accessibleName().toStdString();
    EXPECT_EQ(window.enginePopup()->font(), window.modelField()->font());
}

TEST_F(LectureSettingsWindowTest, SwitchingTheEngineReloadsWithoutSaving) {
    // Stored before the window is made, because the fields are filled from the settings when it is
    // built or shown.
    AppSettings::setModel(QStringLiteral("opus"), AnswerEngine::claudeCLI);
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::speakerDetection, false);
    LectureSettingsWindow window(&theme_);
    window.present();
    EXPECT_EQ(window.modelField()->text(), QStringLiteral("opus"));
    EXPECT_FALSE(window.speakerCheckbox()->isChecked());
    // This edit is never saved. It is there to show, at the end, that switching away and back
    // drops it.
    retype(window.modelField(), QStringLiteral("unsaved"));

    window.enginePopup()->setFocus();
    QTest::keyClick(window.enginePopup(), Qt::Key_Down);
    EXPECT_EQ(window.selectedEngine(), AnswerEngine::codexCLI);
    // Codex has no model name of its own to show, so the field is empty and the placeholder says
    // what applies. The summary model can be set only for Claude, hence the disabled field.
    EXPECT_EQ(window.modelField()->text(), QString());
    EXPECT_EQ(window.modelField()->placeholderText(), QStringLiteral("(CLI default)"));
    EXPECT_FALSE(window.summaryField()->isEnabled());
    EXPECT_EQ(window.pathStatus()->accessibleName(),
              QStringLiteral("codex isn't installed in the usual places. Enter its path."));
    // The choice in the list changes what is shown but writes nothing until Save.
    EXPECT_FALSE(stored().contains(QStringLiteral("engine")));

    // Back to Claude: the stored value replaces the unsaved edit.
    QTest::keyClick(window.enginePopup(), Qt::Key_Up);
    EXPECT_EQ(window.modelField()->text(), QStringLiteral("opus"));
}

TEST_F(LectureSettingsWindowTest, SaveStoresTrimmedValuesAndRemovesClearedOnes) {
    const QString tool = test::TestHome::path() + QStringLiteral("/bin/claude");
    QDir().mkpath(QFileInfo(tool).path());
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty file will do as the tool, but it has to be executable by its owner to be accepted
    // as one.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    LectureSettingsWindow window(&theme_);
    window.present();
    // Only blanks: trimmed, nothing is left, so the key is removed rather than stored empty. After
    // saving, the field shows the default "haiku" again.
    retype(window.modelField(), QStringLiteral("  "));
    retype(window.summaryField(), QStringLiteral(" opus "));
    retype(window.pathField(), QStringLiteral(" ") + tool + QStringLiteral(" "));
    // The box is checked by default, so one click turns the detection off and false is what gets
    // stored.
    window.speakerCheckbox()->click();
    QTest::mouseClick(window.saveButton(), Qt::LeftButton);

    QJsonObject keys = stored();
    EXPECT_EQ(keys.value(QStringLiteral("engine")), QStringLiteral("claude"));
    EXPECT_FALSE(keys.contains(QStringLiteral("model.claude")));
    EXPECT_EQ(keys.value(QStringLiteral("summaryModel")), QStringLiteral("opus"));
    EXPECT_EQ(keys.value(QStringLiteral("cliPath.claude")), tool);
    EXPECT_EQ(keys.value(QStringLiteral("speakerDetection")), QJsonValue(false));
    // The fields show what is stored now, and the status line the outcome.
    EXPECT_EQ(window.modelField()->text(), QStringLiteral("haiku"));
    EXPECT_EQ(window.pathField()->text(), tool);
    EXPECT_EQ(window.pathStatus()->accessibleName(), LectureSettingsWindow::savedText());
    EXPECT_EQ(window.pathStatus()->text(),
              QStringLiteral("Saved. Changes apply the next time you listen."));

    // Shown again: the tool is found where it was saved.
    window.close();
    // Showing the window again replaces the "saved" message with a new search for the tool.
    window.present();
    EXPECT_EQ(window.pathStatus()->accessibleName(), QStringLiteral("Using ") + tool);

    // With Codex chosen, Return saves, and the summary model stays as it was.
    window.enginePopup()->setFocus();
    QTest::keyClick(window.enginePopup(), Qt::Key_Down);
    // With Codex chosen this field is disabled, so nothing meant for it may reach the stored
    // summary model, which has to remain "opus".
    retype(window.summaryField(), QStringLiteral("ignored"));
    retype(window.modelField(), QStringLiteral("gpt-5 "));
    QTest::keyClick(window.modelField(), Qt::Key_Return);
    keys = stored();
    EXPECT_EQ(keys.value(QStringLiteral("engine")), QStringLiteral("codex"));
    EXPECT_EQ(keys.value(QStringLiteral("model.codex")), QStringLiteral("gpt-5"));
    EXPECT_EQ(keys.value(QStringLiteral("summaryModel")), QStringLiteral("opus"));
    EXPECT_EQ(AppSettings::engine(), AnswerEngine::codexCLI);
}

TEST_F(LectureSettingsWindowTest, ACutStatusShowsItsWholeTextAsWrittenInItsTooltip) {
    // The 120 letters make the path too long for the status line. The "&" is there because it has
    // a special meaning both in rich text and in labels, and the tooltip must still show it as it
    // is.
    const QString tool = test::TestHome::path() + QStringLiteral("/tom&jerry/tools/") +
                         QString(120, QLatin1Char('x')) + QStringLiteral("/claude");
    QDir().mkpath(QFileInfo(tool).path());
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    AppSettings::setCLIPathOverride(tool, AnswerEngine::claudeCLI);

    LectureSettingsWindow window(&theme_);
    window.present();
    // Makes sure that the text really is cut; if it fitted, the tooltip would have nothing to add
    // and the test would prove nothing.
    ASSERT_NE(window.pathStatus()->text(), QStringLiteral("Using ") + tool);
    EXPECT_EQ(test::shownRichOrPlain(window.pathStatus()->toolTip()),
              QStringLiteral("Using ") + tool);
}

TEST_F(LectureSettingsWindowTest, OpenFolderMakesAndOpensTheTranscriptFolder) {
    OpenedUrls opened;
    // The handler is registered for the whole process and keeps a pointer to a local object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    LectureSettingsWindow window(&theme_);
    window.present();
    QTest::mouseClick(window.openFolderButton(), Qt::LeftButton);
    // Removed before the first assertion. A failing one returns at once, and the handler would
    // then point to an object that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QString folder = test::TestHome::path() + QStringLiteral("/Documents/Lectures");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(folder));
}

#include "LectureSettingsWindowTest.moc"
