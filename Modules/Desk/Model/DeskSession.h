#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quorb {

// One of the service's agent sessions: a lead, a worker of a lead, or the Desk conversation's
// own session. Read strictly; compared field by field; identified by its name.
struct DeskSession {
    QString name;
    // "lead" or "worker"; any other value is neither.
    QString role;
    // For a worker, the name of its lead session.
    std::optional<QString> lead;
    // The Desk conversation's own session.
    bool desk = false;
    // "ended" marks an ended session; other values ("working", "idle") are running.
    QString state;
    // Kept as sent, never parsed.
    std::optional<QString> started;
    std::optional<QString> ended;
    // What the session was set to do.
    std::optional<QString> task;

    const QString& id() const { return name; }
    bool isEnded() const { return state == QLatin1String("ended"); }
    bool isWorker() const { return role == QLatin1String("worker"); }

    // Strict: throws `DecodeError` when a required key is missing, null or mistyped, or an
    // optional one is mistyped.
    static DeskSession fromJson(const QJsonValue& value);
    // The "desk/api/sessions" reply: {"sessions": [...]}. One bad element fails it all.
    static QList<DeskSession> decodeList(const QByteArray& bytes);

    struct Arranged {
        QList<DeskSession> running;
        QList<DeskSession> ended;
    };
    // Ended sessions in list order; running ones with the Desk sessions first, then each lead
    // followed by its workers, then the rest, each group in list order. A Desk session that is
    // also a lead's worker stays with the Desk sessions, so it is listed once.
    static Arranged arrange(const QList<DeskSession>& sessions);

    // The offline session's fixed list.
    static QList<DeskSession> sample();

    friend bool operator==(const DeskSession&, const DeskSession&) = default;
};

} // namespace quorb
