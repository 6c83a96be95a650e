#pragma once

#include "PopUpMenu.h"
#include "SConversation.h"
#include "SMessage.h"
#include "Theme.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quorb::messages {

class MessageText;

// One message of a thread: an optional day separator, the quote line of a reply, the message line
// (lead, words, mark and time) and, for a failed own message, the failure line with Retry and
// Remove. It is rebuilt in place when its message changes, so a confirmed outbox message keeps
// its row.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    // What a row shows of its message and its neighbour above.
    struct Data {
        SMessage m;
        bool mine = false;
        QString name;
        std::optional<QString> separator;
        bool first = false;
        std::optional<QString> error;
        friend bool operator==(const Data&, const Data&) = default;
    };

    // The rows of the shown messages: whose they are, the author's name, the day separators and
    // the runs by author, and each outbox row's error. `now` decides "Today" and "Yesterday".
    static QList<Data> derive(const QList<SMessage>& shown, const std::optional<QString>& me,
                              const std::function<QString(const QString&)>& name,
                              const std::function<std::optional<QString>(const QString&)>& error,
                              const QDateTime& now);
    // The day label of a point in time: "Today", "Yesterday", else the abbreviated date.
    static QString day(const QDateTime& at, const QDateTime& now);
    // The point in time of a message's milliseconds since 1970, in local time.
    static QDateTime time(double at);
    // The font of the "›" that leads a line to type or quote.
    static QFont promptFont();

    // Which items the message's context menu offers.
    struct Menu {
        bool reply = false;
        bool copy = false;
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    static Menu menu(const SMessage& m, const std::optional<SConversation>& record);
    // What "Copy" puts on the clipboard: the message's own words, without a reply's quote.
    static QString copyText(const SMessage& m);
    // The row's accessible name: who, then the words, then what it replies to.
    static QString spoken(const Data& data);

    MessageRow(Data data, const Theme& theme, QWidget* parent = nullptr);

    const Data& data() const { return m_data; }
    // Shows `data`; the same data changes nothing. Whether it changed.
    bool setData(Data data);
    // The record the menu's "Reply" depends on.
    void setRecord(std::optional<SConversation> record) { m_record = std::move(record); }

    // The message's words, as shown.
    MessageText* textLabel() const { return m_text; }
    // Opacity of the message line: 0.7 while it waits in the outbox.
    qreal lineOpacity() const;
    // The context menu's items as offered now: "Reply", "Copy", or fewer.
    QList<PopUpMenu::Item> menuItems();
    // Pops the context menu up at the pointer, or at `globalPos` (at the row, when the keyboard
    // asked for it); nothing when it would be empty.
    void showMenu();
    void showMenuAt(const QPoint& globalPos);

Q_SIGNALS:
    void retry(const QString& clientId);
    void remove(const QString& clientId);
    void reply(const SMessage& message);

private:
    void build();

    Data m_data;
    Theme m_theme;
    std::optional<SConversation> m_record;
    PopUpMenu m_menu;
    QWidget* m_content = nullptr;
    QWidget* m_line = nullptr;
    MessageText* m_text = nullptr;
};

} // namespace quorb::messages
