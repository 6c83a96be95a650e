/*
 * Decides which events become desktop notifications and which number the badge carries. New
 * messages and banners are dropped while the application is active; otherwise their bodies are
 * shortened and handed to DesktopNotifications. The badge is the sum of two separate counts, and
 * becoming active clears only the one for messages. Clicks come back through clicked, which passes
 * on a link only after start and only if RedirectPolicy accepts it.
 */
#include "Notifier.h"

#include "ApplicationActivity.h"
#include "DesktopNotifications.h"
#include "InstallLocation.h"
#include "LauncherBadge.h"
#include "RedirectPolicy.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace quorb {

namespace {
const QString deskThread = QStringLiteral("desk");
const QString socialThread = QStringLiteral("social");
constexpr int maxPosted = 3;
constexpr int maxBodyCharacters = 300;

// A sum too large for qint64 becomes the largest value instead of wrapping to a negative one,
// which would hide the badge.
qint64 saturatingSum(qint64 a, qint64 b) {
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}
} // namespace

Notifier::Notifier(QObject* parent)
    : Notifier(QDBusConnection::sessionBus(), nullptr, InstallLocation::current(), parent) {}

Notifier::Notifier(QDBusConnection bus, ApplicationActivity* activity, bool installed,
                   QObject* parent)
    : QObject(parent)
    , m_activity(activity ? activity : new ApplicationActivity(this))
    , m_badge(std::make_unique<LauncherBadge>(bus)) {
    // When not installed, m_notifications stays null, and each use of it has to test for that.
    if (installed) {
        m_notifications = new DesktopNotifications(bus, this);
        connect(m_notifications, &DesktopNotifications::clicked, this, &Notifier::clicked);
    }
    connect(m_activity, &ApplicationActivity::becameActive, this, &Notifier::becameActive);
}

Notifier::~Notifier() = default;

void Notifier::start() {
    if (m_notifications)
        m_started = true;
}

void Notifier::claude(const QList<Lead>& messages) {
    if ((m_activity && m_activity->isActive()) || messages.isEmpty())
        return;
    m_unseen = saturatingSum(m_unseen, messages.size());
    redraw();
    if (!m_notifications)
        return;
    // Posts the newest three in their order: of five messages, those at indexes 2, 3 and 4. All
    // five were counted above.
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - maxPosted); i < messages.size();
         ++i) {
        const Lead& message = messages[i];
        m_notifications->post(
            {message.id, QStringLiteral("Claude"), cut(message.text), true, deskThread, {}});
    }
}

void Notifier::lecture(const QString& identifier, const QString& title, const QString& body) {
    if (!m_notifications)
        return;
    m_notifications->post({identifier, title, body, false, QStringLiteral("lecture"), {}});
}

void Notifier::social(const QList<Social::Banner>& banners) {
    if ((m_activity && m_activity->isActive()) || banners.isEmpty() || !m_notifications)
        return;
    // The first banner is posted last, so that it shows on top.
    for (qsizetype i = std::min<qsizetype>(banners.size(), maxPosted) - 1; i >= 0; --i) {
        const Social::Banner& banner = banners[i];
        // The prefix keeps a banner from replacing a message's notification that happens to have
        // the same id.
        m_notifications->post({QStringLiteral("social:") + banner.id, banner.title,
                               cut(banner.body), true, socialThread,
                               banner.url.toString(QUrl::FullyEncoded)});
    }
}

void Notifier::socialCount(qint64 count) {
    m_socialUnread = count;
    redraw();
}

std::optional<qint64> Notifier::badge() const {
    const qint64 total = saturatingSum(m_unseen, m_socialUnread);
    if (total >= 1)
        return total;
    return std::nullopt;
}

QString Notifier::cut(const QString& text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype end = 0;
    while (graphemes.toNextBoundary() != -1) {
        // Tested before the next character is counted, so a text of exactly 300 characters comes
        // back whole. At the 301st, end still marks the place after the 300th.
        if (characters == maxBodyCharacters)
            return text.left(end) + QStringLiteral("…");
        ++characters;
        end = graphemes.position();
    }
    return text;
}

void Notifier::redraw() {
    m_badge->show(badge().value_or(0));
}

void Notifier::becameActive() {
    m_unseen = 0;
    redraw();
    if (m_notifications)
        m_notifications->withdrawThread(deskThread);
}

void Notifier::clicked(const QString& /*identifier*/, const QString& link) {
    // Message and lecture notifications are posted with an empty link, so a click on them ends
    // here.
    if (!m_started || link.isEmpty())
        return;
    // Strict mode makes a malformed link invalid instead of letting QUrl repair it into something
    // else.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !RedirectPolicy::trusts(url))
        return;
    // Handled after the click's own delivery has finished, as a separate event.
    QMetaObject::invokeMethod(
        this,
        [this, url] {
            // The notifier is the context object of this queued call, so the call is discarded if
            // the notifier is destroyed first.
            Q_EMIT activateRequested();
            Q_EMIT openSocial(url);
        },
        Qt::QueuedConnection);
}

} // namespace quorb
