#include "TranscriptRowView.h"

#include "BrandTheme.h"
#include "FocusRing.h"
#include "LecturePalette.h"
#include "SpeakerButton.h"
#include "SpeakerMenu.h"
#include "TextBound.h"
#include "TranscriptDates.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

namespace quorb::lecture {

namespace {

// Dark like the window; the style's own separators vanish on the dark background.
void darken(QMenu* menu, const BrandManifest::Colors& colors) {
    menu->setPalette(LecturePalette::dark(BrandTheme::color(colors.obsidian)));
    QColor rule = BrandTheme::color(colors.quiet);
    rule.setAlphaF(0.35f);
    menu->setStyleSheet(QStringLiteral("QMenu::separator { height: 1px; margin: 4px 8px; "
                                       "background: rgba(%1, %2, %3, %4); }")
                            .arg(rule.red())
                            .arg(rule.green())
                            .arg(rule.blue())
                            .arg(rule.alpha()));
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TranscriptRowView::TranscriptRowView(const BrandTheme& theme, const TranscriptActions* actions,
                                     QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_actions(actions) {
    const BrandManifest::Colors& colors = theme.manifest().colors;
    const QColor quiet = BrandTheme::color(colors.quiet);
    const QColor ice = BrandTheme::color(colors.ice);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_time = plainLabel(this);
    m_time->setFont(theme.nsFont(11, 420, 100));
    LecturePalette::setTextColor(m_time, quiet);
    top->addWidget(m_time, 0, Qt::AlignBottom);

    m_speakerText = plainLabel(this);
    top->addWidget(m_speakerText, 0, Qt::AlignBottom);

    m_speakerButton = new SpeakerButton(this);
    m_speakerButton->setToolTip(helpText().toHtmlEscaped());
    m_speakerMenu = new QMenu(m_speakerButton);
    // A menu is a window of its own and takes no palette from the row.
    darken(m_speakerMenu, colors);
    m_speakerButton->setMenu(m_speakerMenu);
    // Built when it opens, so the saved voices are the ones of that moment.
    connect(m_speakerMenu, &QMenu::aboutToShow, this, [this] {
        if (m_actions)
            SpeakerMenu::populate(m_speakerMenu, m_row.id, *m_actions);
    });
    top->addWidget(m_speakerButton, 0, Qt::AlignBottom);
    top->addStretch(1);
    // The button is no larger than its text: the ring goes round it, clear of the letters (the
    // line above the capitals is the font's own room).
    FocusRing::around(m_speakerButton, QMargins(4, 0, 4, 2));
    column->addLayout(top);

    m_text = plainLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The row's own menu, not the label's.
    m_text->setContextMenuPolicy(Qt::NoContextMenu);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    LecturePalette::setTextColor(m_text, ice);
    column->addWidget(m_text);

    m_noteLine = new QWidget(this);
    auto* noteRow = new QHBoxLayout(m_noteLine);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(8);
    // A picture of the bar: drawn the same wherever the row is painted.
    auto* mark = new QLabel(m_noteLine);
    QPixmap bar(24, 2);
    bar.fill(BrandTheme::color(colors.red));
    mark->setPixmap(bar);
    mark->setFixedSize(24, 2);
    m_mark = mark;
    noteRow->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_note = plainLabel(m_noteLine);
    m_note->setFont(theme.nsFont(12, 420, 100));
    LecturePalette::setTextColor(m_note, quiet);
    noteRow->addWidget(m_note, 0, Qt::AlignVCenter);
    noteRow->addStretch(1);
    column->addWidget(m_noteLine);
}

QString TranscriptRowView::helpText() {
    return QStringLiteral("Who said this? Labels help it tell the teacher's questions apart.");
}

void TranscriptRowView::bind(const TranscriptFeed::Row& row, bool canLabel) {
    m_row = row;
    const BrandManifest::Colors& colors = m_theme.manifest().colors;
    const QColor speakerColor = BrandTheme::color(row.isTeacher ? colors.ice : colors.quiet);
    const QFont speakerFont = m_theme.nsFont(13, row.isTeacher ? 760 : 560, 100);

    m_time->setText(TranscriptDates::rowTime(row.time));
    m_speakerText->setText(row.speaker);
    m_speakerText->setFont(speakerFont);
    LecturePalette::setTextColor(m_speakerText, speakerColor);
    m_speakerText->setVisible(!canLabel);

    m_speakerButton->setSpeaker(row.speaker, speakerFont, speakerColor);
    // Heard with the row it labels: every row's speaker may read the same.
    m_speakerButton->setAccessibleName(speakerButtonName(row));
    m_speakerButton->setVisible(canLabel);

    m_text->setText(row.text);
    m_text->setFont(m_theme.nsFont(15, row.isTeacher ? 560 : 420, 100));

    m_noteLine->setVisible(row.note.has_value());
    m_note->setText(row.note.value_or(QString()));
    m_mark->setVisible(row.note == QLatin1String("answered"));
    // One item of the transcript to a screen reader.
    setAccessibleName(spokenName(row));
}

QString TranscriptRowView::spokenName(const TranscriptFeed::Row& row) {
    QString name = row.speaker + QStringLiteral(": ") + TextBound::cut(row.text);
    if (row.note)
        name += QStringLiteral(", ") + *row.note;
    return name;
}

QString TranscriptRowView::speakerButtonName(const TranscriptFeed::Row& row) {
    // The time tells apart rows of the same words too.
    return row.speaker + QStringLiteral(", who said at ") + TranscriptDates::rowTime(row.time) +
           QStringLiteral(": ") + TextBound::cut(row.text, spokenWordsOfButton);
}

QMenu* TranscriptRowView::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    darken(menu, m_theme.manifest().colors);
    const qint64 id = m_row.id;
    connect(menu->addAction(QStringLiteral("Answer this")), &QAction::triggered, menu,
            [id, actions = m_actions] {
                if (actions && actions->onAnswer)
                    actions->onAnswer(id);
            });
    connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, menu,
            [text = m_row.text] {
                // Replaces what was there with the words alone.
                QGuiApplication::clipboard()->setText(text);
            });
    return menu;
}

void TranscriptRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace quorb::lecture
