#include "DeskSkills.h"

#include "DeskAPI.h"
#include "WallClock.h"

#include <QPointer>

namespace quorb::desk {

namespace {

constexpr double refreshEvery = 600;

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
    QPointer<DeskSkills> self(this);
    const std::shared_ptr<DeskAPI> api = DeskAPI::forSession(session);
    // A clear while the request is out (a sign-out) makes its answer another account's.
    const quint64 generation = m_generation;
    QList<DeskSkill> list;
    try {
        list = co_await api->skills();
    } catch (...) {
        co_return; // kept as it was; the next caller tries again
    }
    if (!self || generation != m_generation)
        co_return;
    setList(std::move(list));
    m_loadedAt = m_now();
}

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
    ++m_generation;
    setList({});
    m_loadedAt.reset();
}

void DeskSkills::setList(QList<DeskSkill> list) {
    if (list == m_list)
        return;
    m_list = std::move(list);
    Q_EMIT listChanged();
}

} // namespace quorb::desk
