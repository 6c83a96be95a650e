#include "SignInView.h"

#include "Accessibility.h"
#include "AppModel.h"
#include "QButtonStyle.h"
#include "QField.h"
#include "QuorbError.h"
#include "ServiceOrigin.h"
#include "Spinner.h"
#include "TextPaint.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb {

SignInView::SignInView(AppModel& model, const Theme& theme, SleepFn sleep, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_sleep(std::move(sleep)) {
    ViewText::fill(this, m_theme.ground);

    auto* column = new QWidget(this);
    column->setFixedWidth(320);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto* title = ViewText::label(QStringLiteral("quorb"), Theme::font(40, 850, 112), m_theme.ink);
    stack->addWidget(title);

    auto* bar = new QFrame(column);
    Accessibility::setDecorative(bar);
    bar->setFixedSize(62, 3);
    ViewText::fill(bar, m_theme.accent);
    stack->addWidget(bar);

    m_form = makeForm();
    m_approval = makeApproval();
    stack->addWidget(m_form);
    stack->addWidget(m_approval);
    m_approval->hide();

    // The error line hangs below the column, in the space under it, so that the column keeps
    // its place when a line appears or goes.
    auto* below = new QWidget(this);
    below->setFixedWidth(320);
    auto* under = new QVBoxLayout(below);
    under->setContentsMargins(0, stack->spacing(), 0, 0);
    m_errorLabel = ViewText::label({}, m_theme.small, m_theme.accentText, below, true);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->hide();
    under->addWidget(m_errorLabel);
    under->addStretch(1);

    // The column sits in the middle of the window: the space above it as tall as the space
    // below, which holds the error line.
    auto* rows = new QVBoxLayout(this);
    rows->addStretch(1);
    for (QWidget* part : {column, below}) {
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(part);
        centred->addStretch(1);
        rows->addLayout(centred, part == below ? 1 : 0);
    }

    updateButton();
}

SignInView::~SignInView() {
    m_pollCancel.cancel();
}

QWidget* SignInView::makeForm() {
    auto* form = new QWidget;
    auto* stack = new QVBoxLayout(form);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    stack->addWidget(ViewText::label(QStringLiteral("Sign in with your ") +
                                         ServiceOrigin::current().host +
                                         QStringLiteral(" account."),
                                     m_theme.label, m_theme.inkSoft, form, true));

    m_username = qField(new QLineEdit(form));
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setPlaceholderText(QStringLiteral("Username"));
    // A placeholder is gone once typed over: the field keeps its name.
    m_username->setAccessibleName(QStringLiteral("Username"));
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                    Qt::ImhPreferLatin);
    stack->addWidget(m_username);

    m_password = qField(new QLineEdit(form));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    stack->addWidget(m_password);

    m_signIn = new QPushButton(QStringLiteral("Sign in"), form);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    QButtonStyle::apply(m_signIn, QButtonStyle::Kind::primary);
    m_signIn->setDefault(true);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_signIn);
    buttonRow->addStretch(1);
    stack->addLayout(buttonRow);

    connect(m_username, &QLineEdit::textChanged, this, &SignInView::updateButton);
    connect(m_password, &QLineEdit::textChanged, this, &SignInView::updateButton);
    // Return signs in from either field, as the window's default action; signIn() itself
    // refuses while busy or with an empty field.
    connect(m_username, &QLineEdit::returnPressed, this, &SignInView::signIn);
    connect(m_password, &QLineEdit::returnPressed, this, &SignInView::signIn);
    connect(m_signIn, &QPushButton::clicked, this, &SignInView::signIn);
    return form;
}

QWidget* SignInView::makeApproval() {
    auto* approval = new QWidget;
    auto* stack = new QVBoxLayout(approval);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    stack->addWidget(ViewText::label(QStringLiteral("Waiting for approval"), m_theme.head,
                                     m_theme.ink, approval));
    stack->addWidget(ViewText::label(
        QStringLiteral("This account approves each new sign-in. Approve this code to finish:"),
        m_theme.label, m_theme.inkSoft, approval, true));

    m_codeLabel = ViewText::label({}, Theme::code(30, QFont::DemiBold), m_theme.ink, approval);
    m_codeLabel->setObjectName(QStringLiteral("code"));
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_codeLabel);

    auto* checking = new QHBoxLayout;
    checking->setSpacing(8);
    checking->addWidget(new Spinner(Spinner::Size::small, m_theme.inkSoft, approval));
    checking->addWidget(ViewText::label(QStringLiteral("Checking every 2 seconds."), m_theme.small,
                                        m_theme.inkSoft, approval));
    checking->addStretch(1);
    stack->addLayout(checking);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), approval);
    cancel->setObjectName(QStringLiteral("cancel"));
    QButtonStyle::apply(cancel, QButtonStyle::Kind::quiet);
    // The service is not told; the form comes back with the user name kept.
    connect(cancel, &QPushButton::clicked, this, [this] { setCode(std::nullopt); });
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addWidget(cancel);
    cancelRow->addStretch(1);
    stack->addLayout(cancelRow);
    return approval;
}

void SignInView::updateButton() {
    m_signIn->setText(m_busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in"));
    m_signIn->setEnabled(!m_busy && !m_username->text().isEmpty() && !m_password->text().isEmpty());
}

void SignInView::setBusy(bool busy) {
    m_busy = busy;
    updateButton();
}

void SignInView::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void SignInView::setCode(std::optional<QString> code) {
    const bool changed = code != m_code;
    m_code = std::move(code);
    m_codeLabel->setText(m_code.value_or(QString()));
    if (m_code && m_codeLabel->minimumHeight() == 0) {
        // Keeps its line when the code is empty. Measured when the approval first shows: the
        // code's face is needed nowhere else, and loading it would delay the form's first frame.
        m_codeLabel->setMinimumHeight(QFontMetrics(m_codeLabel->font()).height());
    }
    // The focus leaves a screen that hides with it: it goes to the code, which a screen reader
    // then reads, or back to the form's first empty field.
    const QWidget* focus = window()->focusWidget();
    const bool focusHere = !focus || isAncestorOf(focus);
    m_form->setVisible(!m_code);
    m_approval->setVisible(m_code.has_value());
    if (focusHere && changed) {
        if (m_code)
            m_codeLabel->setFocus(Qt::OtherFocusReason);
        else
            (m_username->text().isEmpty() ? m_username : m_password)
                ->setFocus(Qt::OtherFocusReason);
    }
    if (!changed)
        return;
    // One poll per code: the previous one stops, and a new one starts for the new code.
    m_pollCancel.cancel();
    m_pollCancel = CancelToken();
    if (m_code)
        poll(m_pollCancel);
}

void SignInView::signIn() {
    if (m_busy || m_username->text().isEmpty() || m_password->text().isEmpty())
        return;
    setBusy(true);
    setError(std::nullopt);
    login(m_username->text(), m_password->text());
}

QCoro::Task<void> SignInView::login(QString username, QString password) {
    QPointer<SignInView> self(this);
    AppModel* model = &m_model;
    std::optional<LoginResult> result;
    std::exception_ptr error;
    try {
        result = co_await model->session().login(std::move(username), std::move(password));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (result && result->kind == LoginResult::Kind::pending) {
        m_password->clear();
        setCode(result->code);
    } else if (result) {
        m_password->clear();
        // The phase becomes loading and this screen goes away.
        model->load();
        if (!self)
            co_return;
    } else if (const QString text = errorText(error); !text.isEmpty()) {
        setError(text);
    }
    setBusy(false);
}

QCoro::Task<void> SignInView::poll(CancelToken cancel) {
    QPointer<SignInView> self(this);
    AppModel* model = &m_model;
    SleepFn sleep = m_sleep;
    if (!m_code)
        co_return;
    while (!cancel.isCancelled()) {
        try {
            co_await sleep(2, cancel);
        } catch (...) {
            // A cancelled wait ends early; the check below stops the poll.
        }
        if (!self || cancel.isCancelled())
            co_return;
        std::optional<SigninState> state;
        std::exception_ptr error;
        try {
            state = co_await model->session().signinStatus();
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        // A reply that arrives after this poll was cancelled is still applied; only the next
        // wait and request are skipped.
        if (!state) {
            if (const QString text = errorText(error); !text.isEmpty())
                setError(text);
            continue;
        }
        switch (*state) {
        case SigninState::approved:
            model->load();
            co_return;
        case SigninState::denied:
            setError(QStringLiteral("That sign-in was denied."));
            setCode(std::nullopt);
            co_return;
        case SigninState::expired:
            setError(QStringLiteral("That sign-in expired. Sign in again."));
            setCode(std::nullopt);
            co_return;
        case SigninState::pending:
            break;
        }
    }
}

} // namespace quorb
