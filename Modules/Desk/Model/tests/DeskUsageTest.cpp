/*
 * Checks how a usage reading is decoded from JSON and how one is made up for an offline session.
 * The percentage and the reset time are required and must be numbers, while the reading time and
 * the stale flag fall back to nothing and false. The offline test counts requests to show that
 * load does not touch the network.
 */
#include "DeskUsage.h"
#include "AsyncTest.h"
#include "DecodeError.h"
#include "QuorbError.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::runAsync;

TEST(DeskUsageTest, ReadsTwoRequiredNumbersAndTwoLenientFields) {
    EXPECT_EQ(DeskUsage::decode(R"({"used_percentage":12.5,"resets_at":1700000000})"),
              (DeskUsage{12.5, 1700000000, std::nullopt, false}));
    // Fractions are kept, and the unknown field "other" is ignored.
    EXPECT_EQ(DeskUsage::decode(
                  R"({"used_percentage":40,"resets_at":2.5,"at":3,"stale":true,"other":1})"),
              (DeskUsage{40, 2.5, 3.0, true}));
    // Optional fields of the wrong type count as absent: the text time gives none, and the number
    // 1 does not pass for true.
    EXPECT_EQ(DeskUsage::decode(R"({"used_percentage":1,"resets_at":2,"at":"2024-01-01",)"
                                R"("stale":1})"),
              (DeskUsage{1, 2, std::nullopt, false}));

    for (const QByteArray& body :
         {QByteArray(R"({"resets_at":2})"), QByteArray(R"({"used_percentage":1})"),
          QByteArray(R"({"used_percentage":"1","resets_at":2})"),
          QByteArray(R"({"used_percentage":1,"resets_at":"2024-01-01T00:00:00Z"})"),
          QByteArray(R"({"used_percentage":null,"resets_at":2})"), QByteArray("[1,2]"),
          QByteArray("")})
        EXPECT_THROW(DeskUsage::decode(body), DecodeError) << body.toStdString();
}

namespace {

// Stands for the offline session: any request through it is a fault.
class OfflineSession : public QuorbSession {
public:
    int requests = 0;
    bool isMock() const override { return true; }
    bool hasSession() const override { return true; }
    QCoro::Task<LoginResult> login(QString, QString) override { co_return LoginResult::signedIn(); }
    QCoro::Task<SigninState> signinStatus() override { co_return SigninState::approved; }
    QCoro::Task<Account> account() override { co_return Account("u", "U", {}); }
    void logout() override {}

protected:
    QCoro::Task<QByteArray> getImpl(QString, QueryItems, CancelToken) override {
        ++requests;
        throw QuorbError::server("Mock session.");
        // Never reached, but it makes the function a coroutine. Without it the error would be
        // thrown at the call itself and not when the task is awaited.
        co_return {};
    }
    QCoro::Task<QByteArray> postImpl(QString, QJsonObject, CancelToken) override {
        ++requests;
        throw QuorbError::server("Mock session.");
        co_return {};
    }
};

} // namespace

TEST(DeskUsageTest, OfflineReadingIsMadeUpWithoutARequest) {
    OfflineSession session;
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const auto out = runAsync(DeskUsage::load(session));
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ASSERT_TRUE(out.ok());
    const DeskUsage& u = *out.value;
    EXPECT_EQ(u.used, 37);
    EXPECT_FALSE(u.stale);
    ASSERT_TRUE(u.at);
    // The slack of 10 ms on both sides allows for rounding of the clock value.
    EXPECT_GE(*u.at, before - 0.01);
    EXPECT_LE(*u.at, after + 0.01);
    // The made-up reset lies three days after the reading: 3 * 86400 = 259200 seconds.
    EXPECT_EQ(u.resets, *u.at + 259200);
    EXPECT_EQ(session.requests, 0);
}
