#pragma once

#include <QObject>

namespace quorb {

// Raised while the Desk or the Messages composer holds unsent text. One instance for the
// program's life, made by the application and handed to the composers and the update card.
class ComposeActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasDraft READ hasDraft WRITE setHasDraft NOTIFY hasDraftChanged)
public:
    using QObject::QObject;

    bool hasDraft() const { return hasDraft_; }
    // Tells observers only when the value changes.
    void setHasDraft(bool hasDraft);

signals:
    void hasDraftChanged(bool hasDraft);

private:
    bool hasDraft_ = false;
};

} // namespace quorb
