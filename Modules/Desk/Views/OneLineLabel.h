#pragma once

#include <QLabel>
#include <QString>

namespace quorb::desk {

// One line of plain text, cut with "…" where `mode` says when it does not fit; the size hint asks
// for the whole line, `fullText` keeps all of it, and screen readers hear all of it.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QFont& font, const QColor& color, Qt::TextElideMode mode,
                 QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace quorb::desk
