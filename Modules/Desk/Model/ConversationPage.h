#pragma once

#include "DeskMessage.h"
#include "DeskState.h"
#include "DeskTodo.h"
#include "DeskWorking.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorb {

// One page of the conversation, oldest first. Read leniently, only through `decode()`.
struct ConversationPage {
    // Messages the client asks for per page, and the threshold for `more`.
    static constexpr int limit = 50;

    QList<DeskMessage> messages;
    // The "before" cursor for the next older page.
    std::optional<QString> before;
    // Whether older messages exist.
    bool more = false;
    // The event cursor to continue from.
    std::optional<QString> cursor;
    std::optional<DeskState> state;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> rev;
    std::optional<DeskWorking> working;
    std::optional<QList<DeskTodo>> todos;

    // Throws `DecodeError` when the bytes are not a JSON object or "messages" is not a list
    // of decodable messages; every other field falls back to absent. A pure function of its
    // input: safe on any thread.
    static ConversationPage decode(const QByteArray& bytes);

    friend bool operator==(const ConversationPage&, const ConversationPage&) = default;
};

} // namespace quorb
