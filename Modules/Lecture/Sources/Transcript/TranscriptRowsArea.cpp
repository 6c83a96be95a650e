/*
 * Shows the feed as a scrolling list, with the empty-state line as its header and the words being
 * heard as its footer. Feed signals become list changes keyed by row id, and the list comes back
 * to `Source` to create and bind row widgets from the feed's current data. New rows, resets and
 * partial words also scroll to the end, while edits to existing rows leave the scroll position
 * alone. The source must exist before the list and outlive it, which sets the order of
 * construction and destruction.
 */
#include "TranscriptRowsArea.h"

#include "BrandTheme.h"
#include "LecturePalette.h"
#include "SystemTray.h"
#include "TranscriptFeed.h"
#include "TranscriptRowView.h"
#include "WindowedList.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorb::lecture {

namespace {

// Rows have no spacing of their own in the list: each keeps the room below it.
constexpr int rowSpacing = 14;

// The decimal id is the list's key; `Source::rowFor` parses it back, so the two must change
// together.
QString keyOf(qint64 id) {
    return QString::number(id);
}

} // namespace

// The feed's rows as the list sees them: keyed by their ids.
class TranscriptRowsArea::Source : public WindowedListSource {
public:
    Source(TranscriptFeed& feed, const BrandTheme& theme, const TranscriptActions* actions)
        : m_feed(feed)
        , m_theme(theme)
        , m_actions(actions) {}

    // Keys come in feed order, the order in which `rowAppended` adds them.
    QStringList keys() const override {
        QStringList keys;
        keys.reserve(qsizetype(m_feed.rows().size()));
        for (const TranscriptFeed::Row& row : m_feed.rows())
            keys.append(keyOf(row.id));
        return keys;
    }

    // Makes an unbound row; its words arrive through `bindRow`, so the key isn't needed here.
    QWidget* createRow(const QString&, QWidget* parent) override {
        auto* view = new TranscriptRowView(m_theme, m_actions, parent);
        view->setContentsMargins(0, 0, 0, rowSpacing);
        return view;
    }

    void bindRow(QWidget* widget, const QString& key) override {
        // The unchecked cast relies on `createRow` making only `TranscriptRowView` widgets.
        auto* view = static_cast<TranscriptRowView*>(widget);
        if (const TranscriptFeed::Row* row = rowFor(key))
            view->bind(*row, m_feed.canLabel());
    }

    // Uses the id as an index, which the feed guarantees. Text that isn't a number, or an id
    // outside the rows, gives null and leaves the widget as it was. The pointer goes into the
    // feed's vector, so it must not be kept past a change to the rows.
    const TranscriptFeed::Row* rowFor(const QString& key) const {
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        if (!ok || id < 0 || id >= qint64(m_feed.rows().size()))
            return nullptr;
        return &m_feed.rows()[size_t(id)];
    }

private:
    TranscriptFeed& m_feed;
    const BrandTheme& m_theme;
    const TranscriptActions* m_actions;
};

TranscriptRowsArea::TranscriptRowsArea(TranscriptFeed& feed, const BrandTheme& theme,
                                       const TranscriptActions* actions, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_theme(theme)
    , m_actions(actions)
    , m_source(std::make_unique<Source>(feed, theme, actions)) {
    const BrandManifest::Colors& colors = theme.manifest().colors;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The list gets a plain pointer; `m_source` stays the owner.
    m_list = new WindowedList(m_source.get(), this);
    m_list->setAccessibleName(QStringLiteral("Transcript"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setPadding(QMargins(24, 16, 24, 16));
    // The end is brought back by every new row and word, wherever the user had scrolled.
    m_list->setFollowsBottom(false);
    outer->addWidget(m_list);

    m_empty = new QLabel;
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(0, 0, 0, rowSpacing);
    m_empty->setFont(theme.nsFont(15, 100, 100));
    LecturePalette::setTextColor(m_empty, BrandTheme::color(colors.quiet));
    m_list->setHeader(m_empty);

    m_partial = new QLabel;
    m_partial->setTextFormat(Qt::PlainText);
    m_partial->setWordWrap(true);
    m_partial->setFont(theme.nsFont(15, 300, 100));
    LecturePalette::setTextColor(m_partial, BrandTheme::color(colors.quiet));
    m_list->setFooter(m_partial);

    connect(&feed, &TranscriptFeed::rowsReset, this, [this] {
        m_list->reset();
        updateEmpty();
        scrollToEnd();
    });
    connect(&feed, &TranscriptFeed::rowAppended, this, [this](qint64 index) {
        ListChange change;
        change.inserted.append(keyOf(index));
        m_list->applyChange(change);
        updateEmpty();
        scrollToEnd();
    });
    // No scrolling here: a note or speaker label may land on a row far up that the user is
    // reading.
    connect(&feed, &TranscriptFeed::rowChanged, this, [this](qint64 index) {
        ListChange change;
        change.updated.append(keyOf(index));
        m_list->applyChange(change);
    });
    connect(&feed, &TranscriptFeed::canLabelChanged, this, [this] {
        ListChange change;
        // `canLabel` decides whether a row shows a speaker button or plain text, so every key is
        // marked for rebinding.
        change.updated = m_source->keys();
        m_list->applyChange(change);
    });
    connect(&feed, &TranscriptFeed::listeningChanged, this, &TranscriptRowsArea::updateEmpty);
    connect(&feed.live(), &TranscriptFeed::Live::partialChanged, this, [this] {
        // The first partial word hides the waiting line and an emptied partial can bring it back,
        // so both labels are refreshed before scrolling.
        updateEmpty();
        updatePartial();
        scrollToEnd();
    });
    connect(m_list, &WindowedList::contextMenuRequested, this,
            &TranscriptRowsArea::showContextMenu);
    // The signals report only later changes, so this loads whatever the feed already holds.
    m_list->reset();
    updateEmpty();
    updatePartial();
}

// Members are destroyed before QWidget deletes its children, so without this the list would
// outlive `m_source`.
TranscriptRowsArea::~TranscriptRowsArea() {
    // The list asks its source while it goes.
    delete m_list;
}

QScrollBar* TranscriptRowsArea::verticalScrollBar() const {
    return m_list->verticalScrollBar();
}

QString TranscriptRowsArea::waitingText() {
    return QStringLiteral("Waiting for speech…");
}

QString TranscriptRowsArea::idleText() {
    // Without a tray, Listen is on the Lecture screen.
    if (!SystemTray::available())
        return QStringLiteral("Press Listen on the Lecture screen to start.");
    return QStringLiteral("Press Listen in the system tray to start.");
}

// Null when the list has no widget for that id.
TranscriptRowView* TranscriptRowsArea::rowView(qint64 id) const {
    return qobject_cast<TranscriptRowView*>(m_list->rowWidget(keyOf(id)));
}

// With no rows, listening and no partial shows the waiting text, listening with a partial hides
// the line, and not listening shows the idle text even if a partial remains. Once there is a row
// the line stays hidden.
void TranscriptRowsArea::updateEmpty() {
    // Words being recognised are speech: the waiting line gives way to them.
    const bool hearing = m_feed.listening() && !m_feed.live().partial().isEmpty();
    m_empty->setVisible(m_feed.rows().empty() && !hearing);
    m_empty->setText(m_feed.listening() ? waitingText() : idleText());
}

void TranscriptRowsArea::updatePartial() {
    const QString& partial = m_feed.live().partial();
    m_partial->setText(partial);
    // Takes no room while nothing is being heard.
    m_partial->setVisible(!partial.isEmpty());
}

void TranscriptRowsArea::showContextMenu(const QString& key, const QPoint& globalPos) {
    TranscriptRowView* view = qobject_cast<TranscriptRowView*>(m_list->rowWidget(key));
    if (!view)
        return;
    // The menu belongs to this area rather than to the row, so it can stay open if the row's
    // widget goes; its actions hold copies of the row's id and words.
    QMenu* menu = view->makeContextMenu(this);
    // `popup` returns at once, so the menu deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void TranscriptRowsArea::scrollToEnd() {
    m_list->scrollToBottom();
}

} // namespace quorb::lecture
