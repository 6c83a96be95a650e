#pragma once

#include "SPerson.h"
#include "Theme.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorb::messages {

class MessagesModel;

// The 7 px presence dot of a status word: "online" filled with ink, "idle" a ring, "dnd" filled
// with the accent, any other word faint. Its accessible name is the word's display word.
class PresenceDot : public QWidget {
public:
    // The status word of a person: "offline" for none, else the word of the model's presence
    // record under the person's user name.
    static QString statusOf(const MessagesModel& model, const std::optional<SPerson>& person);

    PresenceDot(const QString& status, const Theme& theme, QWidget* parent = nullptr);

    const QString& status() const { return m_status; }
    void setStatus(const QString& status);

    QSize sizeHint() const override { return {7, 7}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_status;
    QColor m_ink;
    QColor m_inkSoft;
    QColor m_accent;
};

} // namespace quorb::messages
