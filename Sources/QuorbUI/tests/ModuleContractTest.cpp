/*
 * Pins down the defaults and promises that modules build on: when a module is available to an
 * account, what a context hands back, and when a draft change is announced. The availability test
 * runs two small modules against accounts that differ only in their apps. The other two tests need
 * no module: one compares a context with its copy, the other counts signals while a flag is set
 * repeatedly.
 */
#include "ComposeActivity.h"
#include "QuorbModule.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorb;

namespace {

// Supplies only root, so the availability seen in the test is the base class's own. The widget
// belongs to the parent it is given.
class PlainModule : public QuorbModule {
public:
    using QuorbModule::QuorbModule;
    QWidget* root(const ModuleContext&, QWidget* parent) const override {
        return new QWidget(parent);
    }
};

class OtherAppModule : public PlainModule {
public:
    using PlainModule::PlainModule;
    QString requiresApp() const override { return QStringLiteral("tools"); }
};

Account withApps(QSet<QString> apps) {
    return Account(QStringLiteral("ada"), QStringLiteral("Ada"), {}, std::move(apps));
}

} // namespace

TEST(QuorbModule, DefaultAvailabilityIsTheAccountHoldingTheRequiredApp) {
    const PlainModule desk(QStringLiteral("desk"), QStringLiteral("Desk"),
                           QStringLiteral("bubble.left.and.text.bubble.right"));
    // Shares its first two arguments with the module above, so only the requiresApp override can
    // make their results differ.
    const OtherAppModule other(QStringLiteral("desk"), QStringLiteral("Desk"), QString());
    EXPECT_EQ(desk.requiresApp(), QStringLiteral("desk"));
    // The "Desk" row shows that the match is case-sensitive and that the title doesn't count.
    const struct {
        QSet<QString> apps;
        bool desk, other;
    } cases[] = {
        {{QStringLiteral("desk")}, true, false},
        {{}, false, false},
        {{QStringLiteral("Desk")}, false, false},
        {{QStringLiteral("tools")}, false, true},
        {{QStringLiteral("desk"), QStringLiteral("tools")}, true, true},
    };
    for (const auto& c : cases) {
        const QStringList apps(c.apps.begin(), c.apps.end());
        EXPECT_EQ(desk.available(withApps(c.apps)), c.desk) << apps.join(',').toStdString();
        EXPECT_EQ(other.available(withApps(c.apps)), c.other) << apps.join(',').toStdString();
    }
}

TEST(ModuleContext, KeepsWhatItWasMadeWith) {
    int signOuts = 0;
    const Account account = withApps({QStringLiteral("desk")});
    const Theme theme;
    // A made-up address that is only compared here; it must not be dereferenced.
    auto* session = reinterpret_cast<QuorbSession*>(0x1234);
    const ModuleContext context(session, account, theme, [&] { ++signOuts; });
    const ModuleContext copy = context;
    EXPECT_EQ(copy.session(), session);
    EXPECT_EQ(copy.account(), account);
    EXPECT_EQ(copy.theme().accent, theme.accent);
    EXPECT_EQ(copy.theme().body, theme.body);
    // The first call fetches the callback and the second runs it. Both contexts reach the same
    // counter, hence 2.
    copy.signedOut()();
    context.signedOut()();
    EXPECT_EQ(signOuts, 2);
}

TEST(ComposeActivity, TellsObserversOnlyOfChanges) {
    ComposeActivity activity;
    QSignalSpy spy(&activity, &ComposeActivity::hasDraftChanged);
    EXPECT_FALSE(activity.hasDraft());
    const struct {
        bool set;
        int notified;
    } steps[] = {{false, 0}, {true, 1}, {true, 1}, {false, 2}, {false, 2}, {true, 3}};
    // The expected counts are running totals, as the spy is not cleared between steps.
    for (const auto& s : steps) {
        activity.setHasDraft(s.set);
        EXPECT_EQ(activity.hasDraft(), s.set);
        EXPECT_EQ(spy.count(), s.notified);
    }
    // Index 1 is the second signal, sent by the fourth step.
    EXPECT_EQ(spy.at(1).at(0).toBool(), false);
}
