#pragma once

#include <QString>

namespace quorb::desk {

// What the word at the caret asks to complete: a command (the word with its "/") or a path
// (the word without its "@").
struct CompletionQuery {
    enum class Kind { command, path };

    Kind kind = Kind::command;
    QString text;

    static CompletionQuery command(QString text) { return {Kind::command, std::move(text)}; }
    static CompletionQuery path(QString text) { return {Kind::path, std::move(text)}; }

    bool isCommand() const { return kind == Kind::command; }
    bool isPath() const { return kind == Kind::path; }

    friend bool operator==(const CompletionQuery&, const CompletionQuery&) = default;
};

} // namespace quorb::desk
