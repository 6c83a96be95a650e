#pragma once

#include "AsyncTest.h"
#include "LiveSession.h"
#include "ServiceStandIn.h"
#include "StandInAccounts.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorb {
// Readable failures for the service's errors.
inline void PrintTo(const QuorbError& error, std::ostream* out) {
    *out << int(error.kind()) << " \"" << error.code().toStdString() << "\" \""
         << error.message().toStdString() << '"';
}
} // namespace quorb

namespace quorb::test {

// A live session against a fresh stand-in over real TLS, with its token in a file of the
// temporary home (no secret store, so the file is what the tests look at).
class LiveSessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        standin::StandInCertificate::shared().trustInThisProcess();
        accounts().addUser({QStringLiteral("ada"),
                            QStringLiteral("pw"),
                            QStringLiteral("Ada"),
                            QJsonObject{{QStringLiteral("desk"), true}},
                            {QStringLiteral("desk"), QStringLiteral("lecture")},
                            QStringLiteral("0123456789abcdef0123456789abcdef"),
                            false});
        accounts().addUser({QStringLiteral("bea"),
                            QStringLiteral("pw"),
                            QStringLiteral("Bea"),
                            {},
                            {QStringLiteral("desk")},
                            QString(),
                            true});
    }

    standin::StandInAccounts& accounts() { return standIn.part<standin::StandInAccounts>(); }
    ServiceOrigin origin() const { return ServiceOrigin::parse(standIn.hostAndPort()); }
    QString tokenFile() const { return TestHome::path() + QStringLiteral("/data/quorb/session"); }
    SessionStore store() const { return SessionStore(tokenFile(), SessionStore::Secrets::none); }

    // A session made now, so it reads the token file as it is at this point.
    LiveSession& session(LiveSession::Timeouts timeouts = {}) {
        m_session = std::make_unique<LiveSession>(store(), origin(), timeouts);
        return *m_session;
    }

    // A token file as a session at the stand-in leaves it: with the record of its origin.
    void writeTokenFile(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(tokenFile()).absolutePath());
        QFile file(tokenFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        QFile record(store().originFile());
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(origin().authority().toUtf8());
    }
    QByteArray tokenFileContent() const {
        QFile file(tokenFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // A token of a live stand-in session for `user`, stored in the file.
    QByteArray signedInAs(const QString& user) {
        const QByteArray token = standIn.createSession(user);
        writeTokenFile(token);
        return token;
    }

    standin::Request last(const QString& path = {}) const {
        const auto request = standIn.lastRequest(path);
        EXPECT_TRUE(request.has_value()) << "no request to " << path.toStdString();
        return request.value_or(standin::Request());
    }

    template <typename E, typename T> static std::optional<E> errorOf(const Outcome<T>& outcome) {
        EXPECT_TRUE(outcome.finished);
        return outcome.template errorAs<E>();
    }

    standin::ServiceStandIn standIn;

private:
    std::unique_ptr<LiveSession> m_session;
};

// Reads a line stream to its end: the lines, then its error (if any) in the outcome.
inline QCoro::Task<QStringList> drain(LineStream& stream, QStringList* seen) {
    for (;;) {
        const std::optional<QString> line = co_await stream.next();
        if (!line) {
            QStringList all = *seen; // `co_return *seen` would move from it with this compiler
            co_return all;
        }
        seen->append(*line);
    }
}

} // namespace quorb::test
