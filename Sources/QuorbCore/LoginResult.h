#pragma once

#include <QString>

namespace quorb {

// The outcome of a sign-in: signed in, or waiting for the account to approve `code` elsewhere.
struct LoginResult {
    enum class Kind { pending, signedIn };

    Kind kind = Kind::signedIn;
    QString code;

    static LoginResult pending(const QString& code) { return {Kind::pending, code}; }
    static LoginResult signedIn() { return {Kind::signedIn, {}}; }

    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

// The state of a pending sign-in.
enum class SigninState { pending, approved, denied, expired };

} // namespace quorb
