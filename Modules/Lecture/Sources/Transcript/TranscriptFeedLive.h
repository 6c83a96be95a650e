#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The part of the transcript feed that changes with every recognition result: the words being
// heard now and when something was last heard. Apart from the rows so that only the views that
// show these redraw. Main thread only.
class TranscriptFeedLive : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& partial() const { return m_partial; }
    void setPartial(const QString& partial);
    const std::optional<QDateTime>& lastHeardAt() const { return m_lastHeardAt; }
    void setLastHeardAt(const std::optional<QDateTime>& moment);

signals:
    void partialChanged();
    void lastHeardAtChanged();

private:
    QString m_partial;
    std::optional<QDateTime> m_lastHeardAt;
};

} // namespace quorb::lecture
