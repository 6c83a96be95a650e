/*
 * Builds the loading screen's column once, then changes only its error line and sign-out button as
 * the model's load error comes and goes.
 */
#include "LoadingView.h"

#include "AppModel.h"
#include "QButtonStyle.h"
#include "Spinner.h"
#include "TextPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb {

LoadingView::LoadingView(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    ViewText::fill(this, theme.ground);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->addStretch(1);
    stack->addWidget(new Spinner(Spinner::Size::small, theme.inkSoft, this), 0, Qt::AlignHCenter);
    stack->addWidget(
        ViewText::label(QStringLiteral("Loading your account…"), theme.label, theme.ink, this), 0,
        Qt::AlignHCenter);

    m_error = ViewText::label({}, theme.small, theme.inkSoft, this, true);
    m_error->setObjectName(QStringLiteral("loadError"));
    m_error->setAlignment(Qt::AlignHCenter);
    // Wraps within 360 pixels (less in a narrow window), each line centred.
    m_error->setMaximumWidth(360);
    m_error->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* errorRow = new QHBoxLayout;
    errorRow->addStretch(1);
    // The large stretch gives the text nearly the whole row until its maximum width stops it; the
    // outer stretches then share the rest, so a 600-pixel row leaves about 120 on each side.
    errorRow->addWidget(m_error, 1000);
    errorRow->addStretch(1);
    stack->addLayout(errorRow);

    m_signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    QButtonStyle::apply(m_signOut, QButtonStyle::Kind::quiet);
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_model.signOut(); });
    stack->addWidget(m_signOut, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(&m_model, &AppModel::loadErrorChanged, this, &LoadingView::refresh);
    // The signal reports only later changes, so an error already set is read here. This must
    // follow the creation of the label and the button, since refresh() uses both.
    refresh();
}

void LoadingView::refresh() {
    const auto& error = m_model.loadError();
    // An error "No connection." reads "No connection. Trying again."; without an error the old
    // text is cleared.
    m_error->setText(error ? *error + QStringLiteral(" Trying again.") : QString());
    m_error->setVisible(error.has_value());
    m_signOut->setVisible(error.has_value());
}

} // namespace quorb
