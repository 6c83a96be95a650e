#pragma once

#include "DeskMessage.h"
#include "DeskState.h"
#include "DeskTodo.h"
#include "DeskWorking.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quorb {

// One batch of changes, from the long poll or one event of the stream. Read strictly: any
// damaged field fails the whole batch.
struct DeskEvents {
    // The event cursor after this batch.
    std::optional<QString> cursor;
    // The client's copy is stale and must be reloaded.
    bool reset = false;
    // New or changed messages.
    QList<DeskMessage> messages;
    // The complete current list of the user's messages the service still holds.
    QList<DeskMessage> pending;
    DeskState status = DeskState::ready;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> rev;
    std::optional<DeskWorking> working;
    std::optional<QList<DeskTodo>> todos;

    // Throws `DecodeError`.
    static DeskEvents fromJson(const QJsonValue& value);
    static DeskEvents fromJson(const QJsonObject& o);
    // The whole reply body as one batch; throws `DecodeError`.
    static DeskEvents decode(const QByteArray& bytes);
    // The batch in `text` when it is plain enough for the quick reader, which gives exactly
    // what `decode` gives for the same text. Nothing when it is not, or when it holds no valid
    // batch: `decode` then has the last word. Never throws.
    static std::optional<DeskEvents> quickDecode(QStringView text);

    friend bool operator==(const DeskEvents&, const DeskEvents&) = default;
};

} // namespace quorb
