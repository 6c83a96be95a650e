#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "Theme.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorb {

class AppModel;

// The screen of the signed-out phase: the user name and password form and, for an account that
// approves each new sign-in, the approval code with a status poll every 2 seconds. Its state
// lives only as long as the screen.
class SignInView : public QWidget {
    Q_OBJECT
public:
    // `sleep` is the wait between two approval polls.
    SignInView(AppModel& model, const Theme& theme, SleepFn sleep = ContinuousClock::sleeper(),
               QWidget* parent = nullptr);
    ~SignInView() override;

    bool isBusy() const { return m_busy; }
    const std::optional<QString>& code() const { return m_code; }
    const std::optional<QString>& error() const { return m_error; }

    // Signs in with the fields' values; does nothing while busy or with an empty field.
    void signIn();

private:
    QWidget* makeForm();
    QWidget* makeApproval();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // Shows the approval screen while a code is set, and restarts the poll for each new code.
    void setCode(std::optional<QString> code);
    void updateButton();
    QCoro::Task<void> login(QString username, QString password);
    QCoro::Task<void> poll(CancelToken cancel);

    AppModel& m_model;
    Theme m_theme;
    SleepFn m_sleep;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_code;
    CancelToken m_pollCancel;

    QWidget* m_form = nullptr;
    QWidget* m_approval = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_signIn = nullptr;
    QLabel* m_codeLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace quorb
