#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorb {

// A Desk reply or cache entry that does not decode: malformed JSON or a missing or mistyped
// required field. Its text names the first problem found, for diagnostics only.
class DeskDecodeError : public std::exception {
public:
    explicit DeskDecodeError(QString text);

    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    QByteArray m_what;
};

} // namespace quorb
