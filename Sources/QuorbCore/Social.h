#pragma once

#include "DecodeError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The social feed's records as the service reports them, their strict decoders and the mapping of
// notification items to banners. Pure: bytes in, records out.
namespace quorb::Social {

// The watcher's position in the feed; valid only within the epoch that issued it.
struct Feed {
    QString epoch;
    qint64 cursor = 0;

    friend bool operator==(const Feed&, const Feed&) = default;
};

// Unread counts; an absent count counts as 0.
struct Counts {
    std::optional<qint64> unread;
    std::optional<qint64> requests;

    // The sum of the non-negative counts, held at the largest integer instead of overflowing.
    qint64 total() const;

    friend bool operator==(const Counts&, const Counts&) = default;
};

// One answer of the events endpoint.
struct Batch {
    struct Event {
        qint64 seq = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };

    QString epoch;
    qint64 cursor = 0;
    qint64 high = 0;
    bool reset = false;
    QList<Event> events;

    friend bool operator==(const Batch&, const Batch&) = default;
};

// One notification item.
struct Item {
    struct Sender {
        QString username;
        std::optional<QString> name;
        friend bool operator==(const Sender&, const Sender&) = default;
    };
    struct Notice {
        QString kind;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    QString id;
    QString type;
    std::optional<QString> conversationId;
    Sender sender;
    std::optional<QString> preview;
    std::optional<Notice> notice;

    friend bool operator==(const Item&, const Item&) = default;
};

// The notifications reply's item list.
struct Items {
    QList<Item> items;
    friend bool operator==(const Items&, const Items&) = default;
};

// A notification to show as a system notification.
struct Banner {
    QString id;
    QString title;
    QString body;
    QUrl url;

    friend bool operator==(const Banner&, const Banner&) = default;
};

// Each throws `DecodeError` when the bytes do not decode: not JSON, a missing or mistyped
// required field, or a present optional field of the wrong kind. Nothing partial is returned.
Feed feed(const QByteArray& bytes);
Counts counts(const QByteArray& bytes);
Batch batch(const QByteArray& bytes);
Items items(const QByteArray& bytes);

// One banner for each item that maps to one, in the items' order; links live under `origin`
// (the service origin by default). Fails as a whole when any item fails to decode.
QList<Banner> banners(const QByteArray& bytes);
QList<Banner> banners(const QByteArray& bytes, const QString& origin);

// The banner for one item, or nothing for an item that has none.
std::optional<Banner> banner(const Item& item, const QString& origin);

} // namespace quorb::Social
