#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::standin {

class ServiceStandIn;

// The account endpoints: sign-in (with approval codes for accounts that approve each
// sign-in), the approval status, the account, its apps and sign-out.
// State of a stand-in: `standIn.part<StandInAccounts>()`.
class StandInAccounts {
public:
    struct User {
        QString username;
        QString password;
        QString name;
        QJsonObject flags;
        QStringList apps;
        QString pictureId; // 32 lower-case hexadecimal characters, or empty
        bool approvesSignins = false;
    };
    enum class SigninState { pending, approved, denied, expired };

    void addUser(const User& user);
    // The "user" object "account/api/me" answers for `username`.
    QJsonObject userJson(const QString& username) const;

    // The approval code of the latest sign-in that waits for approval.
    std::optional<QString> latestCode() const;
    // Decides a waiting sign-in; false when no sign-in has that code.
    bool decide(const QString& code, SigninState state);
    // Approve each waiting sign-in at its n-th status poll (0: never). For manual runs.
    void setAutoApproveAfter(int polls) { m_autoApproveAfter = polls; }

    static void install(ServiceStandIn& standIn);

private:
    struct Signin {
        QString username;
        QString code;
        SigninState state = SigninState::pending;
        int polls = 0;
        bool sessionGiven = false;
    };
    QHash<QString, User> m_users;
    QHash<QByteArray, Signin> m_signins; // by the value of the sign-in cookie
    QByteArray m_latest;
    int m_autoApproveAfter = 0;
};

} // namespace quorb::standin
