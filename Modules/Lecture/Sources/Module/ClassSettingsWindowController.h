#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

class QWidget;

namespace quorb::lecture {

class ClassDraft;
class ClassSettingsView;
class ClassStore;

// Owns the class settings window for its whole life: one hidden, dark window that
// `present(classID)` fills with a fresh draft of a class and shows. Save writes the draft back
// to the store; Cancel and the close button hide the window without writing.
class ClassSettingsWindowController : public QObject {
    Q_OBJECT
public:
    ClassSettingsWindowController(ClassStore& store, std::function<void()> onSaved,
                                  QObject* parent = nullptr);
    ~ClassSettingsWindowController() override;

    // Shows the class as stored, dropping unsaved edits; nothing for an unknown class.
    void present(const QUuid& classID);
    void close();

    QWidget& window() const { return *m_window; }
    // The view and draft shown last; null before the first `present`.
    ClassSettingsView* view() const { return m_view; }
    ClassDraft* draft() const { return m_draft; }

    static QString saveErrorText(const QString& reason);

private:
    void save(ClassDraft& draft);

    ClassStore& m_store;
    std::function<void()> m_onSaved;
    std::unique_ptr<QWidget> m_window;
    QPointer<ClassSettingsView> m_view;
    QPointer<ClassDraft> m_draft;
};

} // namespace quorb::lecture
