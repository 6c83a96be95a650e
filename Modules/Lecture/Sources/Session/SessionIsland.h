#pragma once

#include <QString>

#include <functional>

namespace quorb::lecture {

// The island as the lecture session uses it; the island's controller implements it.
class SessionIsland {
public:
    virtual ~SessionIsland() = default;

    // Shows a question with an empty answer that `updateAnswer` then fills.
    virtual void showQuestion(const QString& question, const QString& askedBy, bool dimmed) = 0;
    virtual void updateAnswer(const QString& text, bool isFinal) = 0;
    // A whole question and answer at once, replacing what was streamed.
    virtual void present(const QString& question, const QString& answer, const QString& askedBy,
                         bool dimmed) = 0;
    virtual void hide() = 0;
    // A standing one-line notice while it is not empty (the microphone lost, say).
    virtual void setNotice(const QString& text) = 0;
    // Called on the main thread when the user dismisses the answer shown.
    virtual void setOnDismiss(std::function<void()> handler) = 0;
};

} // namespace quorb::lecture
