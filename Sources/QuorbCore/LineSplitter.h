#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorb {

// Splits a byte stream that arrives in pieces into its non-empty lines, as UTF-8 text without
// their breaks. A line ends at CR, LF or CR LF (the pair may arrive split across two pieces)
// and is handed out as soon as its break arrives. Only these breaks count: other Unicode line
// separators are ordinary characters here, because they may stand inside JSON text.
class LineSplitter {
public:
    // The lines completed by `bytes`.
    QStringList feed(const QByteArray& bytes);
    // The last line when the stream ended without a break after it.
    QStringList finish();

private:
    QByteArray m_pending; // the line begun but not yet ended
    bool m_afterCR = false;
};

} // namespace quorb
