/*
 * Builds a scrolling form over a ClassDraft and keeps the two in step. Each control gets its first
 * value from the draft and afterwards writes to it through a setter, so the draft holds the
 * current state and the form keeps no second copy to merge. Three signals come back from the
 * draft: added or removed times and forgotten lectures rebuild their whole list, while a toggled
 * day only restyles its row. Saving and cancelling just call the callbacks given at construction;
 * the form itself stores nothing and does not close itself.
 */
#include "ClassSettingsView.h"

#include "AppStyle.h"
#include "BrandTheme.h"
#include "ClassDraft.h"
#include "FocusRing.h"
#include "LecturePalette.h"
#include "ReadingOrder.h"
#include "Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorb::lecture {

namespace {

// Sets both text roles because labels draw with WindowText and buttons with ButtonText; the rest
// of the widget's palette is kept.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Writes a colour for a style sheet with its own opacity, which QColor::name() would leave out: an
// alpha of 0.5 ends the text in ", 0.5)". The colour's own alpha is ignored.
QString rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

// Removes a layout's widgets once control is back in the event loop: a row may be rebuilt
// from one of its own buttons.
void clear(QVBoxLayout* layout) {
    // takeAt() hands over the item and returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion is deferred, so without this the old row would stay visible under the new
            // ones until then.
            widget->hide();
            widget->deleteLater();
        }
        // The item can go at once: it does not own its widget.
        delete item;
    }
}

// A day of a class time. Chosen or not shows in its letter's weight and colour, not in a
// pressed-in box; screen readers hear it as checked or not.
class DayToggle : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Only the drawing changes: the button stays checked, so isChecked() and accessibility still
    // report it. While the mouse holds it down the flags are kept, which gives the press its usual
    // look.
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        if (!isDown())
            option->state &= ~(QStyle::State_On | QStyle::State_Sunken);
    }
};

} // namespace

// Built on the first call and shared from then on, so the returned reference stays valid. The
// order is the order on screen, Monday first, while the numbers are those in ClassSlot::weekdays,
// where Sunday is 1. Code must tell days apart by number, since the letters T and S each occur
// twice.
const QList<ClassSettingsView::DayButton>& ClassSettingsView::dayButtons() {
    static const QList<DayButton> days{{2, QStringLiteral("M"), QStringLiteral("Monday")},
                                       {3, QStringLiteral("T"), QStringLiteral("Tuesday")},
                                       {4, QStringLiteral("W"), QStringLiteral("Wednesday")},
                                       {5, QStringLiteral("T"), QStringLiteral("Thursday")},
                                       {6, QStringLiteral("F"), QStringLiteral("Friday")},
                                       {7, QStringLiteral("S"), QStringLiteral("Saturday")},
                                       {1, QStringLiteral("S"), QStringLiteral("Sunday")}};
    return days;
}

// Turns minutes since midnight into a time the picker can hold: 540 gives 9:00 and 1439 gives
// 23:59. An end of 1440 would be hour 24, which QTime rejects, so the hour is capped and it gives
// 23:00. A negative count such as -30 keeps its negative remainder and is invalid.
QTime ClassSettingsView::pickerTime(int minutes) {
    const QTime time(std::min(minutes / 60, 23), minutes % 60);
    // Minutes that make no time of day show the current time.
    return time.isValid() ? time : QTime::currentTime();
}

// Keeps references to the draft and the theme, so both must outlive the view. Controls are filled
// before their signals are connected, so building the form writes nothing to the draft.
ClassSettingsView::ClassSettingsView(ClassDraft& draft, std::function<void()> onSave,
                                     std::function<void()> onCancel, const BrandTheme& theme,
                                     QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
    , m_theme(theme)
    , m_ice(BrandTheme::color(theme.manifest().colors.ice))
    , m_quiet(BrandTheme::color(theme.manifest().colors.quiet)) {
    // Dark whatever the desktop's setting, on the brand's obsidian.
    const QColor obsidian = BrandTheme::color(theme.manifest().colors.obsidian);
    // Must come before the controls are built: the notes editor and the mode picker read colours
    // from this palette and fix them in their style sheets.
    setPalette(LecturePalette::dark(obsidian));
    setAutoFillBackground(true);
    auto* column = new QWidget;
    // The scroll area below resizes the column with the window; under this width the column stops
    // shrinking and scrolls sideways instead.
    column->setMinimumSize(560, 560);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(22);
    layout->setContentsMargins(24, 24, 24, 24);

    layout->addWidget(label(QStringLiteral("Class settings"), 24, 760, m_ice));

    m_name = new QLineEdit(m_draft.name());
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Class name"));
    m_name->setFont(m_theme.nsFont(16, 420, 100));
    // textEdited fires for the user's typing only, not for setText(), so filling the field from
    // code would not count as an edit.
    connect(m_name, &QLineEdit::textEdited, &m_draft, &ClassDraft::setName);
    layout->addWidget(section(QStringLiteral("Name"), QString(), m_name));

    layout->addWidget(section(QStringLiteral("Student questions"), QString(), modePicker()));

    auto* times = new QWidget;
    auto* timesLayout = new QVBoxLayout(times);
    timesLayout->setContentsMargins(0, 0, 0, 0);
    timesLayout->setSpacing(8);
    // The rows get a layout of their own because a rebuild empties it completely; the button below
    // sits in the outer layout and survives.
    auto* slotList = new QWidget;
    m_slotList = new QVBoxLayout(slotList);
    m_slotList->setContentsMargins(0, 0, 0, 0);
    m_slotList->setSpacing(8);
    timesLayout->addWidget(slotList);
    m_addTime = new QPushButton(QStringLiteral("Add a time"));
    // No row is added here: the draft appends a slot and its slotsChanged signal brings the new
    // row through rebuildSlots().
    connect(m_addTime, &QPushButton::clicked, &m_draft, &ClassDraft::addSlot);
    timesLayout->addWidget(m_addTime, 0, Qt::AlignLeft);
    layout->addWidget(section(QStringLiteral("Class times"),
                              QStringLiteral("When one of these starts, this class is picked by "
                                             "itself. Turn on Listen to start listening "
                                             "automatically and stop at the end."),
                              times));

    m_notes = new QPlainTextEdit(m_draft.notes());
    // Tab types a tab here; Ctrl+Tab goes on, as its description tells.
    m_notes->setAccessibleName(QStringLiteral("Notes"));
    m_notes->setAccessibleDescription(ReadingOrder::keepsTabDescription());
    m_notes->setMinimumHeight(90);
    m_notes->setFont(m_theme.nsFont(14, 420, 100));
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; "
                                          "border: 1px solid %2; padding: 6px; }")
                               .arg(palette().color(QPalette::Text).name(), rgba(m_quiet, 0.5)));
    // Its frame is the style sheet's, which draws no focus: the kit's ring shows it.
    FocusRing::attach(m_notes, 0);
    // Unlike the name field's signal, this one also fires for changes made by code; the draft
    // drops text equal to what it holds.
    connect(m_notes, &QPlainTextEdit::textChanged, this,
            [this] { m_draft.setNotes(m_notes->toPlainText()); });
    layout->addWidget(section(QStringLiteral("Notes"),
                              QStringLiteral("Course, teacher's name, topics, words to know. Sent "
                                             "with each question so answers fit this class."),
                              m_notes));

    auto* lectureList = new QWidget;
    m_lectures = new QVBoxLayout(lectureList);
    m_lectures->setContentsMargins(0, 0, 0, 0);
    m_lectures->setSpacing(8);
    layout->addWidget(section(QStringLiteral("Remembered lectures"),
                              QStringLiteral("Key points of recent lectures, saved when you stop. "
                                             "The newest is sent with each question."),
                              lectureList));

    m_error = new QLabel;
    // Shown literally, so a message containing markup characters is not read as rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(m_theme.nsFont(13, 560, 100));
    setTextColor(m_error, BrandTheme::color(m_theme.manifest().colors.red));
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // In a dialog, an auto-default button becomes the default while it has the focus; turning that
    // off leaves the role to Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a view made without this callback ignores the
        // click.
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_onSave)
            m_onSave();
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    // Tab goes to the controls, and the column scrolls to show them: the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The area takes ownership of the column, and with it of the controls laid out inside.
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The bar shows whenever the column is taller than the window: Save may be below.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AppStyle::showScrollIndicator(scroll);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Only changes that alter rows are listened to. The draft's general changed() signal is not
    // needed here, since the control that caused it already shows the new value.
    connect(&m_draft, &ClassDraft::slotsChanged, this, &ClassSettingsView::rebuildSlots);
    connect(&m_draft, &ClassDraft::daysChanged, this,
            qOverload<qsizetype>(&ClassSettingsView::showDays));
    connect(&m_draft, &ClassDraft::lecturesChanged, this, &ClassSettingsView::rebuildLectures);
    // The signals report later changes only, so the first rows are made by hand, once both list
    // layouts exist.
    rebuildSlots();
    rebuildLectures();
}

// Makes every text label of the form. Plain text matters because lecture key points pass through
// here too: "<b>" in them is shown as typed. The label has no parent until the caller puts it in a
// layout.
QLabel* ClassSettingsView::label(const QString& text, double size, double weight,
                                 const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(m_theme.nsFont(size, weight, 100));
    setTextColor(label, color);
    return label;
}

// Stacks a title, an optional help line and the content in a box that takes the content over as
// its child. Empty help adds no label, so no extra spacing appears.
QWidget* ClassSettingsView::section(const QString& title, const QString& help, QWidget* content) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label(title, 16, 560, m_ice));
    if (!help.isEmpty()) {
        QLabel* text = label(help, 13, 420, m_quiet);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addWidget(content);
    return box;
}

// Offers one checkable button per mode in an exclusive group, so pressing the chosen one again
// does not clear it. The choice goes to the draft only; later calls of setMode() from elsewhere
// would not move the selection.
QWidget* ClassSettingsView::modePicker() {
    auto* picker = new QWidget;
    picker->setMaximumWidth(360);
    auto* layout = new QHBoxLayout(picker);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One control of three segments: the chosen one lit in the brand's ice, the others on the
    // kit's raised surface, against which the focus ring (drawn by the kit, not the style sheet)
    // stands out as it does on the ice.
    const QColor obsidian = BrandTheme::color(m_theme.manifest().colors.obsidian);
    picker->setStyleSheet(
        QStringLiteral("QPushButton { padding: 3px 10px; background: %1; color: %2; "
                       "border: 1px solid %3; outline: none; }"
                       "QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(Theme::standard().raised.name(), palette().color(QPalette::ButtonText).name(),
                 rgba(m_quiet, 0.5), m_ice.name(), obsidian.name()));
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (const StudentQuestionMode mode : allStudentQuestionModes) {
        auto* button = new QPushButton(displayName(mode));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // Set before the connection below, so showing the draft's mode does not write it back.
        button->setChecked(m_draft.mode() == mode);
        button->setAccessibleName(displayName(mode));
        FocusRing::attach(button, 0);
        connect(button, &QPushButton::toggled, this, [this, mode](bool on) {
            // A switch makes two buttons emit: the old one with false, the new one with true. Only
            // the second carries the new mode.
            if (on)
                m_draft.setMode(mode);
        });
        group->addButton(button);
        layout->addWidget(button, 1);
    }
    return picker;
}

// Builds the controls for the slot at the index, which their handlers keep. That index stays right
// because each addition or removal rebuilds all rows; a change that moved slots without
// slotsChanged would make rows edit the wrong one. The reference into the draft's list is used
// only while building.
QWidget* ClassSettingsView::slotRow(qsizetype index) {
    const ClassSlot& slot = m_draft.slotList().at(index);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* days = new QHBoxLayout;
    days->setSpacing(2);
    for (const DayButton& button : dayButtons()) {
        auto* day = new DayToggle;
        day->setText(button.letter);
        // Heard as the day, chosen or not; the letters alone repeat.
        day->setAccessibleName(button.name);
        day->setCheckable(true);
        day->setAutoRaise(true);
        day->setFixedWidth(20);
        // showDays() finds the button again by this name, for example "day2" for Monday.
        day->setObjectName(QStringLiteral("day%1").arg(button.weekday));
        // clicked comes from the user, whereas the setChecked() in showDays() emits toggled.
        // Connecting to toggled instead would send each refresh back into the draft and flip the
        // day again.
        connect(day, &QToolButton::clicked, this,
                [this, index, weekday = button.weekday] { m_draft.toggleDay(index, weekday); });
        days->addWidget(day);
    }
    // This makes the day buttons children of the row. It has to precede the showDays() call below,
    // which searches the row's children.
    layout->addLayout(days);

    const auto picker = [this, index](int minutes, bool isStart) {
        auto* edit = new QTimeEdit(pickerTime(minutes));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        // Connected after the first value, so a picker the user leaves alone writes nothing
        // (an end of 1440 shows 23:00 and stays 1440).
        connect(edit, &QDateTimeEdit::timeChanged, this, [this, index, isStart](QTime time) {
            // Back to minutes since midnight, at most 1439: 09:30 gives 570. Moving an end of 1440
            // from its displayed 23:00 to 23:30 therefore stores 1410.
            const int picked = time.hour() * 60 + time.minute();
            if (isStart)
                m_draft.setStart(index, picked);
            else
                m_draft.setEnd(index, picked);
        });
        return edit;
    };
    auto* start = picker(slot.start, true);
    start->setObjectName(QStringLiteral("start"));
    start->setAccessibleName(QStringLiteral("Start time"));
    layout->addWidget(start);
    layout->addWidget(label(QStringLiteral("to"), 13, 420, m_quiet));
    auto* end = picker(slot.end, false);
    end->setObjectName(QStringLiteral("end"));
    end->setAccessibleName(QStringLiteral("End time"));
    layout->addWidget(end);

    auto* listen = new QCheckBox(QStringLiteral("Listen"));
    listen->setFont(m_theme.nsFont(13, 420, 100));
    // Checked before connecting, so a slot that already listens causes no write.
    listen->setChecked(slot.autoListen);
    connect(listen, &QCheckBox::toggled, this,
            [this, index](bool on) { m_draft.setAutoListen(index, on); });
    layout->addWidget(listen);
    layout->addStretch(1);

    auto* remove = new QPushButton(QStringLiteral("Remove"));
    remove->setAutoDefault(false);
    // Removes by a copied id, not by index. The draft's signal then rebuilds the rows while this
    // button is still handling its click, which is why clear() defers deletion.
    connect(remove, &QPushButton::clicked, this, [this, id = slot.id] { m_draft.removeSlot(id); });
    layout->addWidget(remove);
    // The day buttons were made unchecked and unstyled; this gives them their first state by the
    // same path as later changes.
    showDays(row, slot);
    return row;
}

// Refreshes one row after a toggle. Row and slot share an index because rebuildSlots() adds one
// widget per slot in order. itemAt() returns null for an index it does not have, and the tests
// cover that before either list is used.
void ClassSettingsView::showDays(qsizetype index) {
    QLayoutItem* item = m_slotList->itemAt(int(index));
    if (index < 0 || index >= m_draft.slotList().size() || !item || !item->widget())
        return;
    showDays(item->widget(), m_draft.slotList().at(index));
}

void ClassSettingsView::showDays(QWidget* row, const ClassSlot& slot) {
    // In place: the button the user pressed keeps the focus.
    for (const DayButton& button : dayButtons()) {
        auto* day = row->findChild<QToolButton*>(QStringLiteral("day%1").arg(button.weekday));
        if (!day)
            continue;
        // Taken from the draft, not from the button, which has already flipped itself on the
        // click. With weekdays {2, 4}, only Monday and Wednesday end up checked, whatever the
        // buttons showed before.
        const bool chosen = slot.weekdays.contains(button.weekday);
        day->setChecked(chosen);
        day->setFont(m_theme.nsFont(13, chosen ? 760 : 100, 100));
        setTextColor(day, chosen ? m_ice : m_quiet);
    }
}

QWidget* ClassSettingsView::lectureRow(const QUuid& id, const QDateTime& date,
                                       const QString& keyPoints) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // Converted to local time before the date is taken: a lecture at 23:30 UTC belongs to the next
    // day for a user two hours ahead.
    text->addWidget(
        label(QLocale().toString(date.toLocalTime().date(), QStringLiteral("ddd, MMM d")), 13, 560,
              m_ice));
    QLabel* points = label(keyPoints, 12, 420, m_quiet);
    points->setWordWrap(true);
    // At most three lines.
    points->setMaximumHeight(QFontMetrics(points->font()).lineSpacing() * 3);
    points->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->addWidget(points);
    layout->addLayout(text, 1);
    auto* forget = new QPushButton(QStringLiteral("Forget"));
    forget->setAutoDefault(false);
    // The id is captured by value. The parameter refers to an entry of the draft's list, and
    // forget() removes that entry while still comparing ids.
    connect(forget, &QPushButton::clicked, this, [this, id] { m_draft.forget(id); });
    layout->addWidget(forget, 0, Qt::AlignTop);
    return row;
}

// Replaces all rows, not just the changed one, because their handlers hold indexes: after slot 0
// is removed, the former slot 1 must write to 0. Focus inside the old rows is lost, so day toggles
// avoid this path.
void ClassSettingsView::rebuildSlots() {
    clear(m_slotList);
    for (qsizetype i = 0; i < m_draft.slotList().size(); ++i)
        m_slotList->addWidget(slotRow(i));
}

// Shows the draft's remaining lectures, or a placeholder when there are none, in which case the
// loop does nothing. The draft keeps the oldest first, so the list is walked backwards.
void ClassSettingsView::rebuildLectures() {
    clear(m_lectures);
    const auto& lectures = m_draft.lectures();
    if (lectures.isEmpty())
        m_lectures->addWidget(label(QStringLiteral("None yet"), 14, 100, m_quiet));
    // Newest first.
    for (auto it = lectures.crbegin(); it != lectures.crend(); ++it)
        m_lectures->addWidget(lectureRow(it->id, it->date, it->keyPoints));
}

// Shows a message above the buttons; an empty text hides the label again, so it takes no room in
// the layout.
void ClassSettingsView::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString ClassSettingsView::error() const {
    return m_error->text();
}

void ClassSettingsView::keyPressEvent(QKeyEvent* event) {
    // Return reaches the view only when the focused control did not use it (the notes editor
    // keeps it for new lines): it saves, as the window's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_onSave)
            m_onSave();
        // Returning without the base call leaves the event accepted, so a parent does not act on
        // the same key press as well. This holds even when no save callback is set.
        return;
    }
    // The base class ignores keys it has no use for, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

} // namespace quorb::lecture
