#pragma once

#include "SessionIsland.h"

namespace quorb::lecture {

class NotchController;

// The island's controller as the lecture session sees it.
class NotchSessionIsland : public SessionIsland {
public:
    explicit NotchSessionIsland(NotchController& notch)
        : m_notch(notch) {}

    void showQuestion(const QString& question, const QString& askedBy, bool dimmed) override;
    void updateAnswer(const QString& text, bool isFinal) override;
    void present(const QString& question, const QString& answer, const QString& askedBy,
                 bool dimmed) override;
    void hide() override;
    void setOnDismiss(std::function<void()> handler) override;

private:
    NotchController& m_notch;
};

} // namespace quorb::lecture
