#pragma once

#include "Accessibility.h"
#include "DeskRow.h"
#include "MD.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quorb {
class Theme;
}

namespace quorb::desk {

class ActivityView;

// One display row of the transcript: an optional day or time separator above one message, drawn
// as the lead's Markdown, a person's bubble or a block of tool steps.
//
// Rows are made for a long windowed list: the height for a width is known without showing the
// row (and remembered until the row's content changes), and a row can be bound to another
// display row when the list recycles it; binding the same content again changes nothing.
// To a screen reader the row reads as the message it shows, in words made when asked.
class TranscriptRow : public QWidget, public AccessibleNameSource {
    Q_OBJECT

public:
    using QuoteAction = std::function<void(const QString& messageId)>;
    enum class Look { claude, person, activity };

    explicit TranscriptRow(const Theme& theme, QWidget* parent = nullptr);
    TranscriptRow(const DeskRow& row, const std::optional<DeskMessage>& quoted, bool mine,
                  qreal offset, bool highlighted, const Theme& theme, QuoteAction onQuote = {},
                  QWidget* parent = nullptr);

    void bind(const DeskRow& row, const std::optional<DeskMessage>& quoted, bool mine,
              qreal offset = 0, bool highlighted = false, QuoteAction onQuote = {});
    // These move or light up the row without laying it out again.
    void setOffset(qreal offset);
    void setHighlighted(bool highlighted);
    void setOnQuote(QuoteAction onQuote);

    const DeskRow& row() const { return m_row; }
    const std::optional<DeskMessage>& quoted() const { return m_quoted; }
    bool mine() const { return m_mine; }
    qreal offset() const { return m_offset; }
    bool highlighted() const { return m_highlighted; }

    // The look a message takes.
    static Look lookFor(const DeskMessage& message);
    // Markdown blocks as a screen reader should hear them: their words without the markup, one
    // block a line, table cells joined by commas, rules left out.
    static QString spokenMarkdown(const QList<MD>& blocks);
    // What a screen reader hears for the row: the message as drawn (a long one, the beginning
    // it shows).
    QString accessibleNameNow() const override;
    // A list's row kind for a message, by its look: a row is reused for messages of its kind.
    static QString kindFor(const DeskMessage& message);
    Look look() const { return m_lookKind; }
    QWidget* lookWidget() const { return m_look; }
    // The activity block, when the row shows one.
    ActivityView* activityView() const;
    QLabel* separatorLabel() const { return m_separator; }

    // Counts every change of what the row shows; heights are remembered per revision and width.
    quint64 revision() const { return m_revision; }
    // How many heights were worked out rather than remembered.
    int measureCount() const { return m_measures; }

    // The texts the row shows, for those that read rather than look.
    QString quoteText() const;
    QString markText() const;
    QString nameText() const;
    // The bubble's opacity: lower while the message is being sent.
    qreal bubbleOpacity() const;
    bool borderVisible() const;
    // The hover text: the message's time, or `now` when it has none.
    QString toolTipText(double now) const;
    // Clicks the quote line.
    void clickQuote();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The row's height may differ now at every width (an activity block folded or unfolded).
    void heightChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLook();
    void updateLook();
    void changed();
    void placeChildren();
    int lookWidth(int width) const;
    int lookHeight(int width) const;
    int separatorHeight() const;

    const Theme& m_theme;
    DeskRow m_row;
    std::optional<DeskMessage> m_quoted;
    bool m_mine = false;
    qreal m_offset = 0;
    bool m_highlighted = false;
    QuoteAction m_onQuote;
    bool m_bound = false;

    Look m_lookKind = Look::claude;
    QWidget* m_look = nullptr;
    QLabel* m_separator = nullptr;

    quint64 m_revision = 0;
    mutable QHash<int, int> m_heights;
    mutable int m_measures = 0;
};

} // namespace quorb::desk
