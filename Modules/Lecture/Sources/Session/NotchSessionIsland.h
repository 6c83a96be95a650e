#pragma once

#include "SessionIsland.h"

namespace quorb::lecture {

class NotchController;
class TranscriptFeed;

// The island's controller as the lecture session sees it. Where the desktop cannot show the
// island, questions and answers go to the transcript window's feed instead.
class NotchSessionIsland : public SessionIsland {
public:
    explicit NotchSessionIsland(NotchController& notch, TranscriptFeed* fallback = nullptr)
        : m_notch(notch)
        , m_fallback(fallback) {}

    // Said on the Lecture screen and in the menu where the island cannot show.
    static QString unavailableText();
    // Said instead where it would show after a restart (on XWayland).
    static QString restartText();

    void showQuestion(const QString& question, const QString& askedBy, bool dimmed) override;
    void updateAnswer(const QString& text, bool isFinal) override;
    void present(const QString& question, const QString& answer, const QString& askedBy,
                 bool dimmed) override;
    void hide() override;
    void setNotice(const QString& text) override;
    void setOnDismiss(std::function<void()> handler) override;

private:
    void mirror(const QString& answer);

    NotchController& m_notch;
    TranscriptFeed* m_fallback;
    QString m_questionLine;
};

} // namespace quorb::lecture
