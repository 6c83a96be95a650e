#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorb::lecture {

// Decides, one utterance at a time, when a partial transcript already looks like a whole question
// (it ends with "?", or the speaker paused) so a detection request can go out before the final
// transcript. Fires at most once per utterance.
class VolatileTrigger {
public:
    struct Action {
        enum class Kind { checkAfter, none, fireNow };

        Kind kind = Kind::none;
        // For `checkAfter`: call `pauseElapsed` after this many seconds.
        double seconds = 0;

        static Action checkAfter(double seconds) { return {Kind::checkAfter, seconds}; }
        static Action none() { return {}; }
        static Action fireNow() { return {Kind::fireNow, 0}; }

        friend bool operator==(const Action&, const Action&) = default;
    };

    VolatileTrigger(double pauseSeconds, int minWords);

    // How long a question-like partial without a final "?" must stay unchanged before it fires.
    double pauseSeconds;
    // The least number of words a partial needs to fire.
    int minWords;

    // The partial that fired for the current utterance.
    const std::optional<QString>& firedText() const { return firedText_; }

    // Takes the latest partial transcript of the current utterance.
    Action update(const QString& text, const QDateTime& now);

    // The delayed check: the text to fire when no partial came for the pause and the latest still
    // qualifies.
    std::optional<QString> pauseElapsed(const QDateTime& now);

    // Takes the utterance's final transcript: whether it matches the fired text. Starts a new
    // utterance.
    bool finalize(const QString& text);

    // Back to a new utterance with nothing fired, keeping the settings.
    void reset();

private:
    bool qualifies(const QString& text) const;

    std::optional<QString> firedText_;
    QString lastText_;
    QDateTime lastUpdate_;
};

} // namespace quorb::lecture
