#include "Dialogs.h"

#include "KeptInside.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb::lecture::Dialogs {

namespace {

// The most a dialog's title and message take across before they wrap: a long message makes a
// taller dialog, never one wider than the smallest screen.
constexpr int textWidth = 400;

// An alert: the title in bold, an optional message, an optional accessory widget and a row of
// buttons, one of them the default. Which button ended it is `clicked()`.
class Alert : public QDialog {
public:
    Alert(const QString& title, const QString& message, bool warning) {
        setWindowTitle(title);
        setWindowModality(Qt::ApplicationModal);
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(20, 20, 20, 16);
        outer->setSpacing(16);
        if (warning) {
            auto* icon = new QLabel;
            const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
            icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side));
            icon->setAlignment(Qt::AlignTop);
            outer->addWidget(icon, 0, Qt::AlignTop);
        }
        column_ = new QVBoxLayout;
        column_->setSpacing(8);
        outer->addLayout(column_);

        auto* heading = new QLabel(title);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        heading->setMaximumWidth(textWidth);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column_->addWidget(heading);
        if (!message.isEmpty()) {
            auto* info = new QLabel(message);
            info->setTextFormat(Qt::PlainText);
            info->setWordWrap(true);
            info->setMaximumWidth(textWidth);
            column_->addWidget(info);
        }
        buttons_ = new QHBoxLayout;
        buttons_->addStretch(1);
    }

    void addAccessory(QWidget* widget) { column_->addWidget(widget); }

    QPushButton* addButton(const QString& text) {
        QString escaped = text;
        // "&" would be read as a mnemonic.
        auto* button = new QPushButton(escaped.replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setAccessibleName(text);
        buttonList_.append(button);
        buttons_->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] {
            clicked_ = button;
            accept();
        });
        return button;
    }

    // The button that Return presses wherever the focus is in the alert, but on another
    // button that Return presses itself.
    static void makeDefault(QPushButton* button) {
        button->setDefault(true);
        button->setFocus(Qt::OtherFocusReason);
    }

    QPushButton* clicked() const { return clicked_; }

    void run() {
        column_->addSpacing(8);
        column_->addLayout(buttons_);
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
        // Over the window it was asked from, else on the main window's screen; never past the
        // screen's edges.
        QPointer<QWidget> over = QApplication::activeWindow();
        if (over && over->windowType() != Qt::Window && over->windowType() != Qt::Dialog)
            over = nullptr;
        keptInside(*this, over);
        // Brought to the front of every other window.
        QTimer::singleShot(0, this, [this] {
            raise();
            activateWindow();
        });
        exec();
        // The keyboard goes back where it was; a desktop without a window manager would hand
        // it to nothing.
        if (over && over->isVisible() && !over->isMinimized())
            over->activateWindow();
    }

private:
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QList<QPushButton*> buttonList_;
    QPushButton* clicked_ = nullptr;
};

} // namespace

std::optional<QString> askText(const QString& title, const QString& message, const QString& initial,
                               const QString& ok) {
    Alert alert(title, message, false);
    auto* field = new QLineEdit(initial);
    field->setFixedSize(280, 24);
    field->setAccessibleName(title);
    alert.addAccessory(field);
    QPushButton* confirmButton = alert.addButton(ok);
    alert.addButton(QStringLiteral("Cancel"));
    confirmButton->setDefault(true);
    // Typing starts at once.
    field->setFocus(Qt::OtherFocusReason);
    alert.run();
    if (alert.clicked() != confirmButton)
        return std::nullopt;
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool confirm(const QString& title, const QString& message, const QString& destructive) {
    Alert alert(title, message, true);
    QPushButton* destroy = alert.addButton(destructive);
    destroy->setProperty("destructive", true);
    // Never the default, nor pressed by Return once the focus is on it: Return, Return must not
    // destroy. Cancel is, and takes the focus.
    destroy->setAutoDefault(false);
    Alert::makeDefault(alert.addButton(QStringLiteral("Cancel")));
    alert.run();
    return alert.clicked() == destroy;
}

void showText(const QString& title, const QString& text) {
    Alert alert(title, QString(), false);
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setFixedSize(460, 300);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    view->setFont(font);
    view->setPlainText(text);
    view->setAccessibleName(title);
    alert.addAccessory(view);
    Alert::makeDefault(alert.addButton(QStringLiteral("Close")));
    alert.run();
}

} // namespace quorb::lecture::Dialogs
