#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorb::lecture {

// Why a transcript could not be started; the description is what the user sees.
class TranscriptWriterError : public std::exception {
public:
    enum class Kind {
        folder,   // the class folder could not be made
        fileWrite // the transcript file could not be created
    };

    TranscriptWriterError(Kind kind, const QString& description)
        : m_kind(kind)
        , m_description(description)
        , m_what(description.toUtf8()) {}

    Kind kind() const { return m_kind; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

} // namespace quorb::lecture
