#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "ModuleContext.h"
#include "SidebarSection.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace quorb::desk {

class DeskSessions;
class DeskSessionView;

// The sidebar's "Sessions" section: the account's agent sessions, running ones first with their
// workers indented, the ended ones behind a disclosure. A Desk session's row selects Desk; any
// other session's row selects "session:" and its name, shown in its read-only view. The list
// loads while the shell is on screen.
class DeskSessionsSection : public SidebarSection {
    Q_OBJECT
public:
    DeskSessionsSection(ModuleContext context, SleepFn sleep, QWidget* parent = nullptr);
    ~DeskSessionsSection() override;

    DeskSessions& sessions() const { return *m_sessions; }
    bool showEnded() const { return m_showEnded; }
    void setShowEnded(bool show);
    // The "Ended" disclosure button, when shown.
    QWidget* endedButton() const { return m_endedButton; }

    QList<SidebarRow*> rows() const override;
    void setSelected(const std::optional<QString>& tag) override;
    QString detailKey(const QString& tag) const override;
    QWidget* detailView(const QString& tag, QWidget* parent) const override;
    void setActive(bool active) override;

private:
    // One session's row.
    struct Row {
        QString name; // the session's
        QString tag;  // what the row selects
        SidebarRow* widget = nullptr;
        QWidget* dot = nullptr;
    };

    void rebuild();
    QWidget* makeEndedButton();

    ModuleContext m_context;
    DeskSessions* m_sessions;
    std::optional<CancelToken> m_task;
    std::optional<QString> m_selected;
    bool m_showEnded = false;
    QVBoxLayout* m_layout = nullptr;
    QList<Row> m_rows; // as shown
    QLabel* m_heading = nullptr;
    QWidget* m_endedButton = nullptr;
    // The read-only view last handed to the shell, kept up to date with its session's record.
    mutable QPointer<DeskSessionView> m_view;
};

} // namespace quorb::desk
