#include "Avatar.h"
#include "AsyncTest.h"
#include "ServiceStandIn.h"
#include "StandInDeskSidebar.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::spinUntil;

TEST(Avatar, PlaceholderIsTheNamesFirstLetterUpperCased) {
    EXPECT_EQ(Avatar::initial(QStringLiteral("ada")), QStringLiteral("A"));
    EXPECT_EQ(Avatar::initial(QStringLiteral("élodie")), QStringLiteral("É"));
    // This letter lies outside the Basic Multilingual Plane, so it fills two UTF-16 units of the
    // QString; taking one unit would return half a character. It has no upper-case form and comes
    // back unchanged.
    EXPECT_EQ(Avatar::initial(QStringLiteral("𝒶da")), QStringLiteral("𝒶"));
    EXPECT_EQ(Avatar::initial(QString()), QString());

    Avatar none(QStringLiteral("ada"), std::nullopt, Theme::standard());
    EXPECT_FALSE(none.hasImage());
    EXPECT_EQ(none.placeholder(), QStringLiteral("A"));
    EXPECT_EQ(none.size(), QSize(28, 28));
}

TEST(Avatar, LoadsThePictureWithoutCookiesAndFallsBackWhenItFails) {
    ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    StandInCertificate::shared().trustInThisProcess();
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    standIn.part<StandInDeskSidebar>().pictures.insert(id, StandInDeskSidebar::samplePng());

    // The first answer sets a cookie and sends the loader on; the cookie must not follow.
    const QString moved = QStringLiteral("fedcba9876543210fedcba9876543210");
    standIn.part<StandInDeskSidebar>().pictures.insert(moved, StandInDeskSidebar::samplePng());
    standIn.script("GET", QStringLiteral("account/api/pic/") + id,
                   Reply::redirect(302, "/account/api/pic/" + moved.toLatin1())
                       .withCookie(ServiceStandIn::sessionCookie, "secret"));

    Avatar avatar(QStringLiteral("ada"), standIn.url(QStringLiteral("account/api/pic/") + id),
                  Theme::standard());
    EXPECT_FALSE(avatar.hasImage()) << "the letter shows while the picture loads";
    // The spy is attached after construction, so the signal has to come from a later event-loop
    // turn; one emitted inside the constructor would leave the wait to time out.
    QSignalSpy loaded(&avatar, &Avatar::loaded);
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(avatar.hasImage());
    // One request for the redirect and one for its target. Asserting the count also keeps the
    // cookie loop from passing over an empty list.
    ASSERT_EQ(standIn.requestCount(), 2);
    for (const auto& request : standIn.requests())
        EXPECT_FALSE(request.hasHeader("Cookie")) << request.path.toStdString();

    // A picture the service does not have, and one that is not an image.
    standIn.script("GET", QStringLiteral("account/api/pic/") + id,
                   Reply::text(200, "not a picture", "image/png"));
    // The second path answers 200 and claims to be a PNG, so only decoding the body can reveal the
    // failure.
    for (const QString& path : {QStringLiteral("account/api/pic/ffffffffffffffffffffffffffffffff"),
                                QStringLiteral("account/api/pic/") + id}) {
        Avatar failed(QStringLiteral("bo"), standIn.url(path), Theme::standard());
        QSignalSpy done(&failed, &Avatar::loaded);
        ASSERT_TRUE(spinUntil([&] { return done.count() == 1; })) << path.toStdString();
        EXPECT_FALSE(failed.hasImage()) << path.toStdString();
        EXPECT_EQ(failed.placeholder(), QStringLiteral("B"));
    }
}
