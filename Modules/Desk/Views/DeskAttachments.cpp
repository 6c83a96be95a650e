/*
 * Turns pasted or dropped content into uploads and puts an "@" reference into the draft for each
 * that succeeds. attach decides at once whether the content is taken; reading and uploading then
 * go on as coroutines nobody awaits. Results return through the hooks, and m_uploading counts the
 * uploads in progress.
 */
#include "DeskAttachments.h"

#include "WallClock.h"

#include <QMimeData>
#include <QPointer>

namespace quorb::desk {

DeskAttachments::DeskAttachments(std::shared_ptr<DeskAPI> api, Hooks hooks, NowFn now,
                                 QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_hooks(std::move(hooks))
    , m_now(now ? std::move(now) : NowFn(&WallClock::now)) {}

QString DeskAttachments::refusedText(const QString& name) {
    return name + QStringLiteral(" is over 20 MB");
}

bool DeskAttachments::attach(const QMimeData& mime) {
    std::optional<Attachments::Offer> offer = Attachments::offer(mime, m_now());
    if (!offer)
        return false;
    handle(std::move(*offer));
    return true;
}

QCoro::Task<void> DeskAttachments::handle(Attachments::Offer offer) {
    // The object may be destroyed during a co_await, so members are touched after one only once
    // this pointer is checked.
    QPointer<DeskAttachments> self(this);
    const QList<Attachments::File> files = co_await Attachments::read(std::move(offer));
    if (!self)
        co_return;
    for (const Attachments::File& file : files) {
        if (!file.data) {
            // A later refused file's notice replaces an earlier one's.
            if (m_hooks.note)
                m_hooks.note(refusedText(file.name));
            continue;
        }
        ++m_uploading;
        Q_EMIT uploadingChanged(m_uploading);
        // Not awaited, so files can upload side by side, and handled means all were started, not
        // finished. Two readable files and one refused raise the count to 2 at most.
        upload(file);
        if (!self)
            co_return;
    }
    Q_EMIT handled();
}

QCoro::Task<void> DeskAttachments::upload(Attachments::File file) {
    QPointer<DeskAttachments> self(this);
    // This copy keeps the API alive until the upload ends, even if the object goes first.
    const std::shared_ptr<DeskAPI> api = m_api;
    std::exception_ptr error;
    QString path;
    try {
        QByteArray data = std::move(*file.data);
        QString name = file.name;
        path = co_await api->upload(std::move(data), std::move(name));
    } catch (...) {
        error = std::current_exception();
    }
    // The upload runs to its end; with the bar gone its answer has nowhere to go.
    if (!self)
        co_return;
    if (error) {
        if (m_hooks.fail)
            m_hooks.fail(error);
    } else if (m_hooks.insert) {
        m_hooks.insert(QStringLiteral("@") + path + QLatin1Char(' '));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, balancing the increment in handle.
    --m_uploading;
    Q_EMIT uploadingChanged(m_uploading);
}

} // namespace quorb::desk
