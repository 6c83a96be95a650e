#pragma once

#include "Attachments.h"
#include "DeskAPI.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

class QMimeData;

namespace quorb::desk {

// The compose bar's side of pasted and dropped files: it takes what `Attachments` reads,
// uploads each file and writes "@" and the stored path into the draft when its upload ends.
// Main thread.
class DeskAttachments : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Puts a text into the draft at the caret (the bar's `insertAtCaret`) and gives the
        // field the focus back.
        std::function<void(const QString& text)> insert;
        // A notice for the hint row, such as a refused file's.
        std::function<void(const QString& text)> note;
        // An upload failed: the model's failure policy.
        std::function<void(std::exception_ptr error)> fail;
    };
    using NowFn = std::function<double()>;

    DeskAttachments(std::shared_ptr<DeskAPI> api, Hooks hooks, NowFn now = {},
                    QObject* parent = nullptr);

    // Takes a paste or drop: true when the bar took it (the field then does nothing more),
    // false when the field should paste or drop it as usual.
    bool attach(const QMimeData& mime);

    // Uploads still running.
    int uploading() const { return m_uploading; }

    // The notice for a file that is not attached.
    static QString refusedText(const QString& name);

Q_SIGNALS:
    void uploadingChanged(int uploading);
    // Every file of one paste or drop has been handed on (refused, or its upload started).
    void handled();

private:
    QCoro::Task<void> handle(Attachments::Offer offer);
    QCoro::Task<void> upload(Attachments::File file);

    std::shared_ptr<DeskAPI> m_api;
    Hooks m_hooks;
    NowFn m_now;
    int m_uploading = 0;
};

} // namespace quorb::desk
