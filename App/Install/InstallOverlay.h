#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QDialog;
class QLabel;
class QWidget;

namespace quorb {

class ComposeActivity;
class Install;
class InstallCard;
class Theme;

// Lays the install state over a host view (the root view's content, in every phase): the move
// card as a window-modal sheet, the update-ready card in the top trailing corner, held back while
// a draft is unsent, and the "Updated to" toast at the bottom, which leaves after 6 s.
class InstallOverlay : public QObject {
    Q_OBJECT
public:
    InstallOverlay(QWidget* host, Install& install, ComposeActivity& drafts, const Theme& theme,
                   SleepFn sleep = ContinuousClock::sleeper());
    ~InstallOverlay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSheet();
    void refreshCard();
    void refreshToast();
    void place();

    QWidget* m_host;
    QPointer<Install> m_install;
    QPointer<ComposeActivity> m_drafts;
    const Theme& m_theme;
    SleepFn m_sleep;

    QDialog* m_sheet;
    InstallCard* m_moveCard;
    InstallCard* m_updateCard;
    QLabel* m_toast;

    // The version whose card was last shown, so each shown version is recorded once.
    std::optional<QString> m_shownVersion;
    std::optional<CancelToken> m_toastTimer;
};

} // namespace quorb
