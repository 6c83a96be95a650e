#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorb::lecture {

// The errors of the Lecture engines and recognizer, with the texts the user sees.
class TembrelError : public std::exception {
public:
    enum class Kind { cliNotFound, cliFailed, speechUnavailable, micDenied, timeout, badResponse };

    static TembrelError cliNotFound(const QString& name) { return {Kind::cliNotFound, name}; }
    static TembrelError cliFailed(const QString& message) { return {Kind::cliFailed, message}; }
    static TembrelError speechUnavailable(const QString& reason) {
        return {Kind::speechUnavailable, reason};
    }
    static TembrelError micDenied() { return {Kind::micDenied, {}}; }
    static TembrelError timeout() { return {Kind::timeout, {}}; }
    static TembrelError badResponse() { return {Kind::badResponse, {}}; }

    Kind kind() const { return m_kind; }
    // The tool name, message or reason; empty for the cases without one.
    const QString& detail() const { return m_detail; }
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const TembrelError& a, const TembrelError& b) {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

private:
    TembrelError(Kind kind, QString detail);

    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// The text a failure shows the user: a TembrelError's description, else the exception's words.
QString describeFailure(const std::exception_ptr& error);

} // namespace quorb::lecture
