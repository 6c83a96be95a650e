#pragma once

#include "DeskCalendar.h"
#include "DeskMessage.h"
#include "DeskRow.h"
#include "ListChange.h"
#include "TranscriptRow.h"
#include "WindowedList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorb {
class Theme;
}

namespace quorb::desk {

class DeskModel;

// The rows of the Desk conversation for a `WindowedList`: one `TranscriptRow` per shown
// message, keyed by the message's key. It keeps its own copy of what the model shows, so that
// a change of the model can be told to the list as a change of the shown rows, neighbours
// included (a row's separator and grouping depend on the rows beside it).
class DeskListSource : public WindowedListSource {
public:
    // Seconds since 1970, for the day labels.
    using NowFn = std::function<double()>;

    DeskListSource(const DeskModel& model, const Theme& theme, DeskCalendar calendar, NowFn now);

    // The list the rows go to: told when a row's height changes by itself.
    void setList(WindowedList* list) { m_list = list; }
    void setOnQuote(TranscriptRow::QuoteAction onQuote) { m_onQuote = std::move(onQuote); }

    // Reads what the model shows now; answers what changed since the last read, as rows.
    ListChange refresh(const ListChange& modelChange);

    const QList<DeskMessage>& shown() const { return m_shown; }
    // The shown message with the key.
    const DeskMessage* message(const QString& key) const;
    // The display row of the shown message with the key.
    std::optional<DeskRow> row(const QString& key) const;

    // What rows draw besides their message: the swiped row and its offset, the flashed row.
    void setSwipe(const QString& key, qreal offset) {
        m_swipeKey = key;
        m_swipeOffset = offset;
    }
    void setFlash(const QString& key) { m_flash = key; }

    QStringList keys() const override { return m_keys; }
    QWidget* createRow(const QString& kind, QWidget* parent) override;
    void bindRow(QWidget* row, const QString& key) override;
    QString rowKind(const QString& key) const override;

private:
    const DeskModel& m_model;
    const Theme& m_theme;
    DeskCalendar m_calendar;
    NowFn m_now;
    WindowedList* m_list = nullptr;
    TranscriptRow::QuoteAction m_onQuote;

    QList<DeskMessage> m_shown;
    QStringList m_keys;
    QHash<QString, qsizetype> m_index;
    QString m_swipeKey;
    qreal m_swipeOffset = 0;
    QString m_flash;
};

} // namespace quorb::desk
