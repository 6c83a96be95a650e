#pragma once

#include <QLabel>
#include <QString>

namespace quorb {

// One line of plain text cut at its end with "…" when it does not fit; `fullText` keeps all of
// it, and the size hint asks for the whole line.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent = nullptr);
    // One that asks for its whole line but gives way to its neighbours when its layout lacks the
    // room, down to nothing, rather than pushing its window wider.
    static ElidedLabel* shrinkable(QString text, QWidget* parent = nullptr);

    const QString& fullText() const { return m_full; }
    // Shows another line, cut to the current width.
    void setFullText(QString text);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString elided() const;

    QString m_full;
};

} // namespace quorb
