#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorb {

// Bytes from outside (a service reply, a cached file) that do not decode: malformed JSON, or a
// missing or mistyped required field. Its text names the first problem found, for diagnostics
// only; it is never shown to the user. Every strict reader of `JsonReader.h` throws it.
class DecodeError : public std::exception {
public:
    explicit DecodeError(QString text);

    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    QByteArray m_what;
};

} // namespace quorb
