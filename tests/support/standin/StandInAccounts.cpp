/*
 * Plays the account side of the service: password login, sign-ins that wait for approval, the
 * user's profile and apps, and logout. A login either creates a session at once or stores a
 * pending sign-in under a token sent as a cookie. The client then polls the status route, while
 * decide() or the poll count settles the sign-in. The poll that finds it settled removes it and,
 * if it was approved, creates the session.
 */
#include "StandInAccounts.h"

#include "ServiceStandIn.h"
#include "StandInRouteSets.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace quorb::standin {

namespace {

QString newCode() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    // sizeof also counts the terminating NUL, so one is taken off: 33 - 1 = 32, and bounded()
    // gives an index from 0 to 31.
    for (int i = 0; i < 6; ++i)
        code +=
            QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return code;
}

QByteArray newSigninToken() {
    QByteArray token;
    for (int i = 0; i < 4; ++i)
        token +=
            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return token;
}

const QString stateKey = QStringLiteral("state");

} // namespace

// Adding a username again replaces the earlier user.
void StandInAccounts::addUser(const User& user) {
    m_users.insert(user.username, user);
}

QJsonObject StandInAccounts::userJson(const QString& username) const {
    // An unknown username yields a default User here, not an error. Name and picture are left out
    // when empty, while the flags are sent in every case.
    const User user = m_users.value(username);
    QJsonObject json{{QStringLiteral("username"), user.username}};
    if (!user.name.isEmpty())
        json.insert(QStringLiteral("name"), user.name);
    if (!user.pictureId.isEmpty())
        json.insert(QStringLiteral("picture"), QJsonObject{{QStringLiteral("id"), user.pictureId}});
    json.insert(QStringLiteral("flags"), user.flags);
    return json;
}

// Looks only at the sign-in started last. Once that one is decided or removed the result is empty,
// even if an earlier one is still pending.
std::optional<QString> StandInAccounts::latestCode() const {
    const auto it = m_signins.constFind(m_latest);
    if (it == m_signins.constEnd() || it->state != SigninState::pending)
        return std::nullopt;
    return it->code;
}

// Only a pending sign-in can be decided, so a second decision on the same code returns false. The
// entry stays in the table with its new state until the client's next poll collects it.
bool StandInAccounts::decide(const QString& code, SigninState state) {
    for (Signin& signin : m_signins) {
        if (signin.code == code && signin.state == SigninState::pending) {
            signin.state = state;
            return true;
        }
    }
    return false;
}

void StandInAccounts::install(ServiceStandIn& standIn) {
    ServiceStandIn* service = &standIn;
    using Access = ServiceStandIn::Access;

    standIn.addRoute(
        "POST", QStringLiteral("account/api/login"),
        [service](Exchange& exchange) {
            auto& accounts = service->part<StandInAccounts>();
            const QJsonObject body = exchange.request().json();
            const QString username = body.value(QStringLiteral("username")).toString();
            const QString password = body.value(QStringLiteral("password")).toString();
            const auto user = accounts.m_users.constFind(username);
            // An unknown user and a wrong password get the same answer. An empty password is
            // refused even if the stored one is empty too.
            if (user == accounts.m_users.constEnd() || password.isEmpty() ||
                user->password != password) {
                exchange.respond(
                    Reply::error(400, QStringLiteral("bad_login"),
                                 QStringLiteral("That username and password don't match.")));
                return;
            }
            // No session is created yet: the client gets the code to show and, in the cookie, the
            // token that its polls must bring back.
            if (user->approvesSignins) {
                const QByteArray token = newSigninToken();
                Signin signin;
                signin.username = username;
                signin.code = newCode();
                accounts.m_signins.insert(token, signin);
                accounts.m_latest = token;
                exchange.respond(Reply::json(QJsonObject{{QStringLiteral("pending"), true},
                                                         {QStringLiteral("code"), signin.code}})
                                     .withCookie(ServiceStandIn::signinCookie, token));
                return;
            }
            exchange.respond(
                Reply::json(QJsonObject{{QStringLiteral("ok"), true}})
                    .withCookie(ServiceStandIn::sessionCookie, service->createSession(username)));
        },
        Access::open);

    standIn.addRoute(
        "POST", QStringLiteral("account/api/signin/status"),
        [service](Exchange& exchange) {
            auto& accounts = service->part<StandInAccounts>();
            const auto token = exchange.request().cookie(ServiceStandIn::signinCookie);
            // A missing cookie and an unknown token both end up at end() and are answered as
            // expired.
            auto it = token ? accounts.m_signins.find(*token) : accounts.m_signins.end();
            if (it == accounts.m_signins.end()) {
                exchange.respond(Reply::json(QJsonObject{{stateKey, QStringLiteral("expired")}}));
                return;
            }
            Signin& signin = it.value();
            // The poll is counted before the comparison: with a limit of 3, two polls answer
            // pending and the third is approved. A limit of zero turns this off, and a sign-in
            // that was already decided keeps its state.
            ++signin.polls;
            if (signin.state == SigninState::pending && accounts.m_autoApproveAfter > 0 &&
                signin.polls >= accounts.m_autoApproveAfter)
                signin.state = SigninState::approved;
            switch (signin.state) {
            case SigninState::pending:
                exchange.respond(Reply::json(QJsonObject{{stateKey, QStringLiteral("pending")}}));
                return;
            case SigninState::approved: {
                // The name is copied out because `signin` refers into the entry that the next line
                // erases. With the entry gone, another poll with this token is answered as
                // expired, so one approval creates one session.
                const QString username = signin.username;
                accounts.m_signins.erase(it);
                exchange.respond(
                    Reply::json(QJsonObject{{stateKey, QStringLiteral("approved")}})
                        .withCookie(ServiceStandIn::sessionCookie, service->createSession(username))
                        .withDeadCookie(ServiceStandIn::signinCookie));
                return;
            }
            case SigninState::denied:
                // A refusal is also reported once: the entry goes, and the cookie is withdrawn
                // with the reply.
                accounts.m_signins.erase(it);
                exchange.respond(Reply::json(QJsonObject{{stateKey, QStringLiteral("denied")}})
                                     .withDeadCookie(ServiceStandIn::signinCookie));
                return;
            case SigninState::expired:
                accounts.m_signins.erase(it);
                exchange.respond(Reply::json(QJsonObject{{stateKey, QStringLiteral("expired")}})
                                     .withDeadCookie(ServiceStandIn::signinCookie));
                return;
            }
        },
        Access::open);

    // This route and the next keep the default session access. dispatch() answers 401 before the
    // handler when there is no user, which is why the optional can be dereferenced without a
    // check.
    standIn.addRoute("GET", QStringLiteral("account/api/me"), [service](Exchange& exchange) {
        const auto& accounts = service->part<StandInAccounts>();
        exchange.respond(Reply::json(
            QJsonObject{{QStringLiteral("user"), accounts.userJson(*exchange.user())}}));
    });

    standIn.addRoute("GET", QStringLiteral("account/api/apps"), [service](Exchange& exchange) {
        const auto& accounts = service->part<StandInAccounts>();
        QJsonArray apps;
        for (const QString& app : accounts.m_users.value(*exchange.user()).apps)
            apps.append(app);
        exchange.respond(Reply::json(QJsonObject{{QStringLiteral("apps"), apps}}));
    });

    standIn.addRoute(
        "POST", QStringLiteral("account/api/logout"),
        [service](Exchange& exchange) {
            // Open to anyone, so logging out also succeeds without a cookie or with a session that
            // has already ended; the cookie is withdrawn either way.
            if (const auto token = exchange.request().cookie(ServiceStandIn::sessionCookie))
                service->endSession(*token);
            exchange.respond(Reply::json(QJsonObject{{QStringLiteral("ok"), true}})
                                 .withDeadCookie(ServiceStandIn::sessionCookie));
        },
        Access::open);
}

QUORB_STANDIN_ROUTES(account, &StandInAccounts::install);

} // namespace quorb::standin
