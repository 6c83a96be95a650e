#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorb::lecture {

// A capture that cannot start. `code` 1 is "no usable input", 2 "the input did not open in
// time"; the text is what the user sees.
class AudioCaptureError : public std::exception {
public:
    static constexpr int noInputCode = 1;
    static constexpr int timedOutCode = 2;

    AudioCaptureError(int code, const QString& description)
        : m_code(code)
        , m_description(description)
        , m_what(description.toUtf8()) {}

    static AudioCaptureError noInput() {
        return {noInputCode, QStringLiteral("No microphone input available.")};
    }
    static AudioCaptureError timedOut() {
        return {timedOutCode, QStringLiteral("The microphone did not start in time.")};
    }

    int code() const { return m_code; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace quorb::lecture
