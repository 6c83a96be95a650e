#pragma once

#include "SMessage.h"
#include "SPerson.h"
#include "SSnapshot.h"
#include "SocialCalls.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace quorb::messages {

// The offline sample service of mock mode: one conversation with three sample messages, two
// friends with presence, one incoming friend request, one game invitation, and sending that it
// takes and echoes. Answers at once, keeps what was sent in memory only, and lives as long as
// the calls that hold it. Main thread.
class MockSocial : public std::enable_shared_from_this<MockSocial> {
public:
    // Milliseconds since 1970 now; injectable for tests.
    using Clock = std::function<qint64()>;

    static std::shared_ptr<MockSocial> make(Clock clock = {});

    // Calls answered by this instance; each holds it.
    SocialCalls calls();

    const SPerson me{QStringLiteral("me"), QStringLiteral("you"), QStringLiteral("You")};
    const SPerson ivo{QStringLiteral("ivo"), QStringLiteral("ivo"), QStringLiteral("Ivo")};
    const SPerson tam{QStringLiteral("tam"), QStringLiteral("tam"), QStringLiteral("Tam")};
    const SPerson pia{std::nullopt, QStringLiteral("pia"), QStringLiteral("Pia")};
    const QList<SMessage>& messages() const { return m_messages; }

    // The game of the sample invitation and of Ivo's presence.
    static constexpr auto gameKey = "word-duel";
    static constexpr auto gameTitle = "Word Duel";

private:
    explicit MockSocial(Clock clock);

    // Fails with the service error "Mock session." for a path it does not serve.
    QByteArray get(const QString& path, const QueryItems& query) const;
    QByteArray post(const QString& path, const QJsonObject& body);
    SSnapshot snapshot() const;
    static QCoro::Task<QByteArray> answerGet(std::shared_ptr<MockSocial> self, QString path,
                                             QueryItems query);
    static QCoro::Task<QByteArray> answerPost(std::shared_ptr<MockSocial> self, QString path,
                                              QJsonObject body);

    Clock m_clock;
    QList<SMessage> m_messages;
};

} // namespace quorb::messages
