/*
 * Shows and stores the choice of answer engine, its models, its tool path and speaker detection.
 * The controls are built once in the constructor and stay unfilled until present() reads the
 * stored settings into them. Picking another engine reloads the fields for that engine without
 * storing anything; save() writes the settings and then reads them back into the fields. Each
 * status text goes through setStatus(), which also refits the window's height, so the layout must
 * exist before the first status is set.
 */
#include "LectureSettingsWindow.h"

#include "AppSettings.h"
#include "BrandTheme.h"
#include "CloseKeys.h"
#include "KeptInside.h"
#include "LecturePalette.h"
#include "QButtonStyle.h"
#include "TextPaint.h"
#include "TranscriptFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::lecture {

namespace {

constexpr int contentWidth = 560;
constexpr int contentHeight = 420;
constexpr int leftInset = 24;
// The window manager draws the title bar outside the content, so the top needs no room for it.
constexpr int topInset = 24;
// The stack's width less 48 points: the status line, the button row and the note.
constexpr int narrowWidth = contentWidth - 2 * leftInset - 48;

} // namespace

LectureSettingsWindow::LectureSettingsWindow(BrandTheme* theme)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint)
    , theme_(theme ? *theme : BrandTheme::shared()) {
    // Created without a parent: buildUI() puts them into layouts, and these hand them to the
    // window, which then owns them.
    modelField_ = new QLineEdit;
    summaryField_ = new QLineEdit;
    pathField_ = new QLineEdit;
    pathStatus_ = new QLabel;
    speakerCheckbox_ = new QCheckBox(QStringLiteral("Live speaker detection on this computer"));
    enginePopup_ = new QComboBox;

    const BrandManifest& manifest = theme_.manifest();
    setWindowTitle(manifest.appName + QStringLiteral(" settings"));
    // Closing only hides the window, so present() can show the same object again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(LecturePalette::dark(BrandTheme::color(manifest.colors.obsidian)));
    setAutoFillBackground(true);
    buildUI();
    // Measures the finished layout, so it has to follow buildUI().
    fitHeight();
    CloseKeys::install(this);
}

void LectureSettingsWindow::buildUI() {
    const BrandManifest& m = theme_.manifest();
    const QColor ice = BrandTheme::color(m.colors.ice);
    const QColor quiet = BrandTheme::color(m.colors.quiet);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(leftInset, topInset, leftInset, 24);
    stack->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    // Without a lockup image the header holds just the application's name.
    if (const auto& lockup = theme_.lockup()) {
        auto* image = new QLabel;
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = lockup->pixmap(ratio);
        const QSize points = lockup->size();
        const int room = contentWidth - 2 * leftInset;
        // Scaled down to fit, never up.
        if (points.width() > room) {
            // The room is 560 - 48 = 512 points. A lockup of 1024 x 100 points becomes 512 x 50,
            // as the width is the tighter limit.
            const QSize fitted = points.scaled(room, points.height(), Qt::KeepAspectRatio);
            // scaled() counts device pixels, so the size in points is multiplied by the pixmap's
            // ratio: 512 points at ratio 2 are 1024 pixels. Without this a dense image would lose
            // its sharpness.
            pixmap = pixmap.scaled(fitted * pixmap.devicePixelRatio(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
        }
        image->setPixmap(pixmap);
        image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        image->setAccessibleName(m.appName);
        header->addWidget(image, 0, Qt::AlignLeft);
    }
    auto* name = new QLabel(m.appName);
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme_.font(m.types.title));
    LecturePalette::setTextColor(name, ice);
    header->addWidget(name);
    stack->addLayout(header);
    // The layout adds its own spacing of 10 to this, so 14 here makes a gap of 24.
    stack->addSpacing(24 - stack->spacing());

    // The items stand in the order of allCases(). selectedEngine() and present() turn positions
    // into engines and back by that order, so sorting or filtering the list here alone would pick
    // the wrong engine.
    for (AnswerEngine engine : AnswerEngines::allCases())
        enginePopup_->addItem(AnswerEngines::displayName(engine));
    // In the fields' face, so the rows read alike.
    enginePopup_->setFont(theme_.font(m.types.value));
    enginePopup_->setAccessibleName(QStringLiteral("Engine"));
    // activated comes from the user's choice, not from setCurrentIndex(), which is why present()
    // loads the fields itself.
    connect(enginePopup_, &QComboBox::activated, this, [this] { engineChanged(); });
    stack->addWidget(row(QStringLiteral("Engine"), enginePopup_));

    const QFont valueFont = theme_.font(m.types.value);
    for (QLineEdit* field : {modelField_, summaryField_, pathField_})
        field->setFont(valueFont);
    modelField_->setAccessibleName(QStringLiteral("Model"));
    summaryField_->setAccessibleName(QStringLiteral("Summaries"));
    pathField_->setAccessibleName(QStringLiteral("Tool path"));
    stack->addWidget(row(QStringLiteral("Model"), modelField_));
    stack->addWidget(row(QStringLiteral("Summaries"), summaryField_));
    stack->addWidget(row(QStringLiteral("Tool path"), pathField_));

    pathStatus_->setTextFormat(Qt::PlainText);
    pathStatus_->setFont(theme_.font(m.types.helper));
    // The fixed width of 560 - 48 - 48 = 464 also gives setStatus() a known width to cut the text
    // to before the window is first shown.
    pathStatus_->setFixedWidth(narrowWidth);
    LecturePalette::setTextColor(pathStatus_, quiet);
    stack->addWidget(pathStatus_);

    speakerCheckbox_->setFont(theme_.font(m.types.label));
    stack->addWidget(speakerCheckbox_);

    // The application's buttons: Save, the window's default, in the primary kind.
    openFolderButton_ = new QPushButton(QStringLiteral("Open transcript folder"));
    saveButton_ = new QPushButton(QStringLiteral("Save"));
    QButtonStyle::apply(openFolderButton_, QButtonStyle::Kind::quiet);
    QButtonStyle::apply(saveButton_, QButtonStyle::Kind::primary);
    // Return saves from anywhere in the window.
    saveButton_->setDefault(true);
    saveButton_->setAutoDefault(true);
    connect(openFolderButton_, &QPushButton::clicked, this, [this] { openFolder(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    // Return in one of the three fields calls save() directly, without going through the button.
    for (QLineEdit* field : {modelField_, summaryField_, pathField_})
        connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    auto* buttons = new QWidget;
    buttons->setFixedWidth(narrowWidth);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(openFolderButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(saveButton_);
    stack->addWidget(buttons);

    auto* note = new QLabel(QStringLiteral(
        "Answers come from the claude or codex command line tool, signed in with your own "
        "subscription. It gets transcript text with speaker labels. Audio and voiceprints stay "
        "on this computer."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFixedWidth(narrowWidth);
    note->setFont(theme_.font(m.types.helper));
    LecturePalette::setTextColor(note, quiet);
    stack->addWidget(note);
    stack->addStretch(1);
}

// Builds one line of the form and returns it without a parent; the caller's layout takes it over.
// The label's 90, the gap of 8 and the control's minimum of 360 make 458, and the control
// stretches over the 6 left of 464.
QWidget* LectureSettingsWindow::row(const QString& title, QWidget* control) {
    const BrandManifest& m = theme_.manifest();
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(90);
    label->setFont(theme_.font(m.types.label));
    // Ties the label to its control, so assistive tools can tell which field it names.
    label->setBuddy(control);
    LecturePalette::setTextColor(label, BrandTheme::color(m.colors.ice));
    control->setMinimumWidth(360);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    // As wide as the status line and the button row below, so Save ends where the fields do.
    widget->setFixedWidth(narrowWidth);
    return widget;
}

AnswerEngine LectureSettingsWindow::selectedEngine() const {
    const int index = enginePopup_->currentIndex();
    const auto& engines = AnswerEngines::allCases();
    // An empty selection has index -1 and falls back to the first engine, as present() does for a
    // stored engine that isn't in the list.
    if (index < 0 || index >= engines.size())
        return engines.first();
    return engines.at(index);
}

QString LectureSettingsWindow::savedText() {
    return QStringLiteral("Saved. Changes apply the next time you listen.");
}

QString LectureSettingsWindow::missingToolText(AnswerEngine engine) {
    return AnswerEngines::binaryName(engine) +
           QStringLiteral(" isn't installed in the usual places. Enter its path.");
}

QString LectureSettingsWindow::pathPlaceholder() {
    return QStringLiteral("auto: ~/.local/bin, ~/.npm-global/bin, /usr/local/bin, PATH");
}

// Replaces what the fields hold with the stored values of the selected engine, so unsaved typing
// is lost. Model and tool path are kept per engine; the summary model is a single setting, shown
// for each engine but editable just for claudeCLI. The status line then tells which tool was found
// or that its path is needed.
void LectureSettingsWindow::loadEngineFields() {
    const AnswerEngine engine = selectedEngine();
    const bool claude = engine == AnswerEngine::claudeCLI;
    modelField_->setText(AppSettings::model(engine));
    modelField_->setPlaceholderText(claude ? QStringLiteral("haiku")
                                           : QStringLiteral("(CLI default)"));
    summaryField_->setText(AppSettings::summaryModel());
    summaryField_->setEnabled(claude);
    pathField_->setText(AppSettings::cliPathOverride(engine));
    pathField_->setPlaceholderText(pathPlaceholder());
    if (const auto found = AppSettings::resolvedCLI(engine))
        setStatus(QStringLiteral("Using ") + *found);
    else
        setStatus(missingToolText(engine));
}

// The content's size, taller only when this desktop's fonts or the status line need more room
// than that; the wrapping lines measured at the window's width.
void LectureSettingsWindow::fitHeight() {
    // Drops the cached size hints, so that a text changed just before is measured anew.
    layout()->invalidate();
    // Wrapped labels grow taller as they get narrower, so their height counts only at the real
    // width; the plain size hint could come out wrong.
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(contentWidth)
                                                     : layout()->totalSizeHint().height();
    // The user can't resize the window. A need of 400 still gives 420, a need of 450 gives 450.
    setFixedSize(contentWidth, std::max(contentHeight, needed));
}

// Keeps the whole text in statusText_ and for screen readers, while the label shows what fits. The
// tooltip appears just when something was cut.
void LectureSettingsWindow::setStatus(const QString& text) {
    statusText_ = text;
    // One line, cut in the middle so both ends of a long path stay readable.
    pathStatus_->setText(
        pathStatus_->fontMetrics().elidedText(text, Qt::ElideMiddle, pathStatus_->width()));
    pathStatus_->setToolTip(text == pathStatus_->text() ? QString() : quorb::plainToolTip(text));
    pathStatus_->setAccessibleName(text);
    // A line where there was none takes room.
    fitHeight();
}

// Reads the stored settings anew at each call, so edits left unsaved when the window was closed
// are gone. The fields are loaded before the window is placed, because the status line can change
// its height. Raising and activating also bring forward a window that is already open.
void LectureSettingsWindow::present() {
    const AnswerEngine stored = AppSettings::engine();
    const int index = int(AnswerEngines::allCases().indexOf(stored));
    enginePopup_->setCurrentIndex(index < 0 ? 0 : index);
    speakerCheckbox_->setChecked(AppSettings::speakerDetection());
    loadEngineFields();
    keptInside(*this);
    show();
    raise();
    activateWindow();
}

// The new choice isn't stored here: closing the window without saving keeps the old engine.
void LectureSettingsWindow::engineChanged() {
    loadEngineFields();
}

// Writes the model and path for the selected engine; those of the other engines stay as stored.
void LectureSettingsWindow::save() {
    const AnswerEngine engine = selectedEngine();
    const auto store = AppSettings::lectureDefaults();
    store->setValue(AppSettings::Keys::engine, AnswerEngines::rawValue(engine));
    AppSettings::setModel(modelField_->text(), engine);
    // For another engine the summary field is disabled, so its text is no input of the user's and
    // the stored value is left alone.
    if (engine == AnswerEngine::claudeCLI)
        AppSettings::setSummaryModel(summaryField_->text());
    AppSettings::setCLIPathOverride(pathField_->text(), engine);
    store->setValue(AppSettings::Keys::speakerDetection, speakerCheckbox_->isChecked());
    // Shows the values as they were stored. It sets a status of its own, so the "Saved" text must
    // come after it or it would be replaced at once.
    loadEngineFields();
    setStatus(savedText());
}

void LectureSettingsWindow::openFolder() {
    TranscriptFolder::open();
}

} // namespace quorb::lecture
