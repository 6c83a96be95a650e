#pragma once

#include "DeskSkill.h"
#include "QuorbSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorb::desk {

// The service's catalogue of commands and skills: fetched at most once every 600 s, shared by
// everything in Desk (completions, tips, telling skill commands apart when sending). Never
// shows or logs a failure: it keeps what it had. One instance, owned by the application.
// Main thread only.
class DeskSkills : public QObject {
    Q_OBJECT
public:
    // Wall-clock time in seconds since 1970.
    using NowFn = std::function<double()>;

    explicit DeskSkills(NowFn now = systemNow(), QObject* parent = nullptr);

    static NowFn systemNow();

    // The catalogue in the service's order, duplicates kept.
    const QList<DeskSkill>& list() const { return m_list; }

    // Brings the catalogue up to date, through the session's Desk service, unless it was loaded
    // less than 600 s ago. The offline session gets two sample entries without a request. Never
    // throws.
    QCoro::Task<void> refresh(QuorbSession& session);

    // True when the text is "/" and then the exact name of an entry, alone or followed by
    // white space and more.
    bool isSkill(const QString& text) const;

    // Forgets the list and when it was loaded: at sign-out, so that the next account never
    // sees the previous one's personal skills. A fetch still under way is dropped.
    void clear();

Q_SIGNALS:
    void listChanged();

private:
    void setList(QList<DeskSkill> list);

    NowFn m_now;
    QList<DeskSkill> m_list;
    std::optional<double> m_loadedAt;
    // Advanced by every clear: a fetch started before it leaves everything alone.
    quint64 m_generation = 0;
};

} // namespace quorb::desk
