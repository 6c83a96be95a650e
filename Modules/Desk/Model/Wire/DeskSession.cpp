/*
 * Decodes session records and arranges them for a list. Decoding is strict: an error in one record
 * is not caught, so it fails the whole reply. arrange works on the decoded records alone and
 * returns copies, with running and ended sessions apart.
 */
#include "DeskSession.h"

#include "JsonReader.h"

namespace quorb::desk {

using namespace json;

namespace {

constexpr QLatin1StringView sessionRecord("session");

bool requiredBool(const QJsonObject& o, QLatin1StringView key) {
    // An absent key gives an undefined value, which is reported as missing; null is present and is
    // reported as the wrong type.
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        fail(sessionRecord, key,
             v.isUndefined() ? QLatin1StringView("is missing")
                             : QLatin1StringView("is not a Boolean"));
    return v.toBool();
}

} // namespace

DeskSession DeskSession::fromJson(const QJsonValue& value) {
    const QJsonObject o = object(value, sessionRecord);
    DeskSession s;
    s.name = requiredString(o, QLatin1StringView("name"), sessionRecord);
    s.role = requiredString(o, QLatin1StringView("role"), sessionRecord);
    s.lead = optionalString(o, QLatin1StringView("lead"), sessionRecord);
    s.desk = requiredBool(o, QLatin1StringView("desk"));
    s.state = requiredString(o, QLatin1StringView("state"), sessionRecord);
    s.started = optionalString(o, QLatin1StringView("started"), sessionRecord);
    s.ended = optionalString(o, QLatin1StringView("ended"), sessionRecord);
    s.task = optionalString(o, QLatin1StringView("task"), sessionRecord);
    return s;
}

QList<DeskSession> DeskSession::decodeList(const QByteArray& bytes) {
    constexpr QLatin1StringView reply("sessions reply");
    const QJsonObject o = object(parse(bytes), reply);
    const QJsonArray items = requiredArray(o, QLatin1StringView("sessions"), reply);
    QList<DeskSession> sessions;
    sessions.reserve(items.size());
    for (const QJsonValue& item : items)
        sessions.append(fromJson(item));
    return sessions;
}

// Ended sessions keep their input order in their own list. Running ones are placed in three
// passes: desks, then each other lead followed by its workers, then what is left. A worker w of
// lead a, then a, then desk d come out as d, a, w.
DeskSession::Arranged DeskSession::arrange(const QList<DeskSession>& sessions) {
    Arranged out;
    // Points into the argument, which stays unchanged for the whole call.
    QList<const DeskSession*> running;
    for (const DeskSession& s : sessions) {
        if (s.isEnded())
            out.ended.append(s);
        else
            running.append(&s);
    }
    // One flag for each entry of `running`, at the same index, so that a later pass skips what an
    // earlier one placed.
    QList<bool> placed(running.size(), false);
    const auto place = [&](qsizetype i) {
        out.running.append(*running[i]);
        placed[i] = true;
    };
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (running[i]->desk)
            place(i);
    }
    for (qsizetype i = 0; i < running.size(); ++i) {
        const DeskSession& lead = *running[i];
        // A desk may also have the role "lead"; it was placed in the first pass and would appear
        // twice without this test.
        if (lead.desk || lead.role != QLatin1String("lead"))
            continue;
        place(i);
        for (qsizetype j = 0; j < running.size(); ++j) {
            const DeskSession& w = *running[j];
            // Workers are joined to a lead by name. If two leads share a name, the first one takes
            // them all. Workers whose lead is a desk, has ended or is not listed wait for the last
            // pass.
            if (!placed[j] && w.isWorker() && w.lead == lead.name)
                place(j);
        }
    }
    // The rest, unless an equal record was placed already.
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (!placed[i] && !out.running.contains(*running[i]))
            place(i);
    }
    return out;
}

// The workers name their lead through the same string as the lead's own record, since arrange
// joins them by that name.
QList<DeskSession> DeskSession::sample() {
    const QString desk = QStringLiteral("Belmo's desk");
    const QString games = QStringLiteral("games lead");
    return {
        {desk, QStringLiteral("lead"), std::nullopt, true, QStringLiteral("idle"), std::nullopt,
         std::nullopt, std::nullopt},
        {games, QStringLiteral("lead"), desk, false, QStringLiteral("working"), std::nullopt,
         std::nullopt, QStringLiteral("A game for Belmo.")},
        {QStringLiteral("games: level two"), QStringLiteral("worker"), games, false,
         QStringLiteral("idle"), std::nullopt, std::nullopt, QStringLiteral("The second level.")},
        {QStringLiteral("games: menu"), QStringLiteral("worker"), games, false,
         QStringLiteral("ended"), std::nullopt, QStringLiteral("2026-11-19"), std::nullopt},
    };
}

} // namespace quorb::desk
