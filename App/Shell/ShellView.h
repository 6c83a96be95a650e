#pragma once

#include "Account.h"
#include "ContinuousClock.h"
#include "ModuleContext.h"
#include "ModuleSignIn.h"
#include "PopUpMenu.h"
#include "Theme.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;
class QShortcut;
class QSplitter;

namespace quorb {

class AppModel;
class Avatar;
class QuorbModule;
class ReduceMotion;
class SidebarRow;
class SidebarSection;

// What the shell's pieces run on besides the model.
struct ShellServices {
    // Paces the modules' sidebar pieces (Desk's sessions, tips and usage meter).
    SleepFn sleep = ContinuousClock::sleeper();
    // The hosted modules, in sidebar order.
    QList<const QuorbModule*> modules;
    // The reduce-motion setting; none: the desktop's.
    ReduceMotion* motion = nullptr;
};

// What the main window shows while a user is signed in: a sidebar with the modules the account
// may use and the modules' sections below them (Desk's agent sessions), and a footer with the
// modules' pieces (Desk's tips and usage meter) and the account button; beside it the selected
// module's screen, the view a section's row selects, or a short text when there is nothing to
// show. It lives for one sign-in and holds each available module's `ModuleSignIn` for as long.
class ShellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimum = 180;
    static constexpr int sidebarIdeal = 210;
    static constexpr int sidebarMaximum = 300;

    // `checkForUpdates` is present only when the application has an updater.
    ShellView(AppModel& model, Account account, std::function<void()> checkForUpdates,
              const Theme& theme, ShellServices services = {}, QWidget* parent = nullptr);
    ~ShellView() override;

    // The modules that the account may use, in registry order.
    QList<const QuorbModule*> available() const;

    // The selection tag: a module's id, or a tag of a section's row (Desk: "session:" and a
    // session's name).
    const std::optional<QString>& selected() const { return m_selected; }
    void select(const QString& tag);

    // A clicked social notification's link: handed to the Messages route, and Messages is
    // selected. An empty or invalid link is ignored.
    void openSocial(const QUrl& url);
    // Where `openSocial` hands its link (Messages' route).
    void setMessagesRoute(std::function<void(const QUrl&)> route) {
        m_messagesRoute = std::move(route);
    }

    // The account menu's items, in order.
    QList<PopUpMenu::Item> accountMenuItems();
    void showAccountMenu();
    PopUpMenu& accountMenu() { return m_accountMenu; }

    // The sidebar column shows beside the detail column unless the user hid it or the window is
    // too narrow for both: narrower than the sidebar, its edge and the least width of what the
    // detail column shows (the selected module's). Folded away, it comes back when the window is
    // wide enough again, and the user can still call it up: laid over the detail column until a
    // row is picked, Escape, a click beside it or the focus leaving it.
    //
    // Shows or hides the sidebar: the user's choice where it fits, the overlay where it is folded.
    void toggleSidebar();
    // Whether the sidebar shows now, beside the detail column or over it.
    bool sidebarShown() const;
    // The user's choice: hidden, it stays away however wide the window.
    bool sidebarHidden() const { return m_columns.hidden; }
    void setSidebarHidden(bool hidden);
    // The window is too narrow for the sidebar beside the detail column.
    bool sidebarFolded() const { return m_columns.folded; }
    // The folded sidebar is laid over the detail column.
    bool sidebarOver() const { return m_columns.over; }

    // The detail column's current content.
    QWidget* detail() const { return m_detailView; }
    // The sidebar rows: modules first, then the sections' rows, as shown.
    QList<SidebarRow*> rows() const;
    QWidget* sidebar() const { return m_sidebar; }
    QWidget* accountButton() const { return m_accountButton; }
    Avatar* avatar() const { return m_avatar; }
    // The sign-in of the module with this id; none when the module is not available to the
    // account or keeps nothing per sign-in.
    ModuleSignIn* signIn(const QString& moduleId) const;

Q_SIGNALS:
    // `sidebarShown()` or `sidebarHidden()` changed.
    void sidebarChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The split view's column visibility.
    struct Columns {
        bool hidden = false;
        bool folded = false;
        bool over = false;
    };

    // A row was picked: it is selected, and a sidebar laid over the detail column goes.
    void pick(const QString& tag);
    int leastDetailWidth() const;
    // Folds the sidebar away, or brings it back, by the room the window leaves.
    void fitColumns();
    void setColumns(Columns next);
    void closeOverlay();
    void placeOverlay();
    // Gives the focus to the detail column: where it was before the overlay came, else its first
    // control.
    void focusDetail();
    ModuleContext context() const;
    QWidget* makeHeader();
    QWidget* makeFooter();
    void makeList();
    void refreshSelection();
    void refreshDetail();
    // `title`: the window title while this content shows.
    void setDetail(const QString& key, QWidget* view, const QString& title);
    void applyWindowTitle();
    void setSectionsActive(bool active);

    QPointer<AppModel> m_model;
    Account m_account;
    std::function<void()> m_checkForUpdates;
    std::function<void(const QUrl&)> m_messagesRoute;
    Theme m_theme;
    QList<const QuorbModule*> m_modules;
    std::optional<QString> m_selected;
    std::vector<std::pair<QString, std::unique_ptr<ModuleSignIn>>> m_signIns; // by module id
    PopUpMenu m_accountMenu;

    Columns m_columns;
    // The sidebar's width beside the detail column, as the user left it.
    int m_sidebarWidth = sidebarIdeal;
    QPointer<QWidget> m_focusBefore;

    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_scrim = nullptr;
    QShortcut* m_escape = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<std::pair<QString, SidebarRow*>> m_rows; // the modules', by selection tag
    QList<SidebarSection*> m_sections;
    QWidget* m_accountButton = nullptr;
    Avatar* m_avatar = nullptr;
    QWidget* m_detail = nullptr;
    QPointer<QWidget> m_detailView;
    QString m_detailKey;
    QString m_windowTitle;
};

} // namespace quorb
