/*
 * Edits a class in one reused window through a draft and writes that draft back on Save. Each
 * present() reads the class and its memory from the store, replaces the earlier view and draft
 * with new ones, and shows the window. Save merges the draft into freshly read data, calls onSaved
 * and closes; a failed write keeps the window open with the error in the view.
 */
#include "ClassSettingsWindowController.h"

#include "BrandTheme.h"
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "Classes/ClassStore.h"
#include "CloseKeys.h"
#include "KeptInside.h"
#include "LecturePalette.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

namespace quorb::lecture {

// The window has no Qt parent and belongs to the unique_ptr alone, so a delete on close would
// leave m_window dangling for the next present().
ClassSettingsWindowController::ClassSettingsWindowController(ClassStore& store,
                                                             std::function<void()> onSaved,
                                                             QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_onSaved(std::move(onSaved))
    , m_window(std::make_unique<QWidget>(nullptr, Qt::Window)) {
    // Kept when closed: the same window serves every class.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(QStringLiteral("Class settings"));
    m_window->setPalette(
        LecturePalette::dark(BrandTheme::color(BrandTheme::shared().manifest().colors.obsidian)));
    m_window->setAutoFillBackground(true);
    m_window->resize(620, 680);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Escape and Ctrl+W close it as Cancel does.
    CloseKeys::install(m_window.get());
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the complete
// type to delete it.
ClassSettingsWindowController::~ClassSettingsWindowController() = default;

QString ClassSettingsWindowController::saveErrorText(const QString& reason) {
    return QStringLiteral("Couldn't save the class: ") + reason;
}

void ClassSettingsWindowController::present(const QUuid& classID) {
    const auto lectureClass = m_store.get(classID);
    if (!lectureClass)
        return;
    const ClassMemory memory = m_store.loadMemory(classID);

    // deleteLater lets a running event handler of the old view finish first. The view refers to
    // its draft, so its deletion is queued before the draft's.
    if (m_view) {
        m_window->layout()->removeWidget(m_view);
        m_view->deleteLater();
    }
    if (m_draft)
        m_draft->deleteLater();
    auto* draft = new ClassDraft(*lectureClass, memory, this);
    // Save writes the draft its own view was built on, not whatever m_draft holds by then, and
    // does nothing once that draft or the controller is gone.
    QPointer<ClassSettingsWindowController> self(this);
    QPointer<ClassDraft> shown(draft);
    auto* view = new ClassSettingsView(
        *draft,
        [self, shown] {
            if (self && shown)
                self->save(*shown);
        },
        [self] {
            if (self)
                self->close();
        },
        BrandTheme::shared());
    m_window->layout()->addWidget(view);
    m_draft = draft;
    m_view = view;
    // Typing starts on the name, where the window starts.
    view->nameField()->setFocus(Qt::OtherFocusReason);

    keptInside(*m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ClassSettingsWindowController::close() {
    m_window->close();
}

void ClassSettingsWindowController::save(ClassDraft& draft) {
    const auto stored = m_store.get(draft.classID());
    if (!stored) {
        // Deleted elsewhere meanwhile: nothing left to write to.
        close();
        return;
    }
    // The two writes fail independently: the second is tried even if the first threw. If they
    // throw "disk full" and "no access", the view shows "Couldn't save the class: disk full; no
    // access".
    QStringList errors;
    try {
        m_store.save(draft.applied(*stored));
    } catch (const std::exception& error) {
        errors << QString::fromLocal8Bit(error.what());
    }
    // The memory is read again here: a lecture remembered while the window was open stays.
    try {
        m_store.saveMemory(draft.applied(m_store.loadMemory(draft.classID())), draft.classID());
    } catch (const std::exception& error) {
        errors << QString::fromLocal8Bit(error.what());
    }
    if (!errors.isEmpty()) {
        // The edits stay on screen so the user can try again.
        if (m_view)
            m_view->setError(saveErrorText(errors.join(QStringLiteral("; "))));
        return;
    }
    if (m_view)
        m_view->setError(QString());
    if (m_onSaved)
        m_onSaved();
    close();
}

} // namespace quorb::lecture
