#include "NotchSessionIsland.h"

#include "NotchController.h"

namespace quorb::lecture {

void NotchSessionIsland::showQuestion(const QString& question, const QString& askedBy,
                                      bool dimmed) {
    m_notch.showQuestion(question, askedBy, dimmed);
}

void NotchSessionIsland::updateAnswer(const QString& text, bool isFinal) {
    m_notch.updateAnswer(text, isFinal);
}

void NotchSessionIsland::present(const QString& question, const QString& answer,
                                 const QString& askedBy, bool dimmed) {
    m_notch.present(question, answer, askedBy, dimmed);
}

void NotchSessionIsland::hide() {
    m_notch.hide();
}

void NotchSessionIsland::setOnDismiss(std::function<void()> handler) {
    m_notch.onDismiss = std::move(handler);
}

} // namespace quorb::lecture
