/*
 * Keeps the list of skills, fetched through the session when the last load is at least
 * refreshEvery old. A reply is decoded as a whole before setList stores it, and isSkill then
 * answers from the stored list. A failed request or reply leaves both the list and the load time
 * alone, so the next refresh is not held back by it.
 */
#include "DeskSkills.h"

#include "DecodeError.h"
#include "WallClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace quorb {

namespace {

constexpr double refreshEvery = 600;

QList<DeskSkill> samples() {
    return {
        {QStringLiteral("grill-me"),
         QStringLiteral("A relentless interview to sharpen a plan or design."),
         QStringLiteral("personal")},
        {QStringLiteral("design:ux-copy"), QStringLiteral("Write or review UX copy."),
         QStringLiteral("plugin")},
    };
}

// The reply {"commands": [...]}; one bad entry fails the whole reply.
std::optional<QList<DeskSkill>> decode(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue commands = document.object().value(QStringLiteral("commands"));
    if (!commands.isArray())
        return std::nullopt;
    QList<DeskSkill> list;
    try {
        for (const QJsonValue& entry : commands.toArray())
            list.append(DeskSkill::fromJson(entry));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return list;
}

} // namespace

DeskSkills::DeskSkills(NowFn now, QObject* parent)
    : QObject(parent)
    , m_now(std::move(now)) {}

DeskSkills::NowFn DeskSkills::systemNow() {
    return WallClock::reader();
}

QCoro::Task<void> DeskSkills::refresh(QuorbSession& session) {
    // A clock set back gives a negative age, which counts as recent.
    if (m_loadedAt && m_now() - *m_loadedAt < refreshEvery)
        co_return;
    if (session.isMock()) {
        setList(samples());
        m_loadedAt = m_now();
        co_return;
    }
    // This object may be destroyed while the request is awaited. The QPointer then turns null, and
    // the coroutine must leave without touching a member.
    QPointer<DeskSkills> self(this);
    QByteArray body;
    try {
        body = co_await session.get(QStringLiteral("desk/api/commands"));
    } catch (...) {
        co_return; // kept as it was; the next caller tries again
    }
    if (!self)
        co_return;
    auto list = decode(body);
    if (!list)
        co_return;
    setList(std::move(*list));
    m_loadedAt = m_now();
}

// Takes the text between the leading "/" and the first space: "/design:ux-copy shorter" looks for
// "design:ux-copy". Both sides are normalised, so an accented letter matches whether it is one
// character or a letter plus a combining mark. Case must match.
bool DeskSkills::isSkill(const QString& text) const {
    if (!text.startsWith(QLatin1Char('/')))
        return false;
    qsizetype end = 1;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString word = text.mid(1, end - 1).normalized(QString::NormalizationForm_C);
    for (const DeskSkill& skill : m_list) {
        if (skill.name.normalized(QString::NormalizationForm_C) == word)
            return true;
    }
    return false;
}

void DeskSkills::clear() {
    setList({});
    // Forgetting the load time lets the next refresh load at once.
    m_loadedAt.reset();
}

void DeskSkills::setList(QList<DeskSkill> list) {
    // An equal list raises no signal, so a refresh that brings nothing new does not disturb
    // listeners.
    if (list == m_list)
        return;
    m_list = std::move(list);
    Q_EMIT listChanged();
}

} // namespace quorb
