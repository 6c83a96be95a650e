#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace quorb {

// The desktop's "reduce motion" accessibility setting, read through the settings portal over
// the session bus and followed while it changes. QUORB_REDUCE_MOTION=1 or 0 overrides it (the
// bus is then not asked). Off while unknown and when nothing answers.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    // Starts reading at once from the settings portal on `bus`.
    explicit ReduceMotion(QObject* parent = nullptr,
                          const QDBusConnection& bus = QDBusConnection::sessionBus());

    // The desktop's setting for the program's life, made on first use on the main thread.
    static ReduceMotion& shared();

    bool isOn() const { return on_; }
    // True once the first reading has ended, whatever its outcome.
    bool isSettled() const { return settled_; }

signals:
    void changed(bool on);
    void settled();

private:
    QCoro::Task<void> read();
    void set(bool on);
    void settle();
    Q_SLOT void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

    QDBusConnection bus_;
    int source_ = -1; // the index of the setting that answered
    bool on_ = false;
    bool settled_ = false;
};

} // namespace quorb
