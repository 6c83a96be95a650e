/*
 * Turns a failure into the sentence the user reads. The kind picks the text and the detail fills
 * it in; describeFailure gets such a text from a stored exception of whatever type.
 */
#include "TembrelError.h"

namespace quorb::lecture {

TembrelError::TembrelError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail)) {
    // what() returns a pointer into m_what, so the UTF-8 bytes are stored with the error.
    // description() reads m_kind and m_detail, so both must be set first.
    m_what = description().toUtf8();
}

QString TembrelError::description() const {
    switch (m_kind) {
    case Kind::cliNotFound:
        return QStringLiteral("Can't find the `") + m_detail +
               QStringLiteral("` CLI. Install it, or set its path in Settings…");
    case Kind::cliFailed:
        return QStringLiteral("Answer engine failed: ") + m_detail;
    case Kind::speechUnavailable:
        return QStringLiteral("Speech recognition unavailable: ") + m_detail;
    case Kind::micDenied:
        return QStringLiteral("Microphone access denied. Turn on tembrel in Settings → Privacy → "
                              "Microphone.");
    case Kind::timeout:
        return QStringLiteral("Answer engine timed out.");
    case Kind::badResponse:
        return QStringLiteral("Unexpected reply from the answer engine.");
    }
    return {};
}

QString describeFailure(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type behind the pointer is found; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const TembrelError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace quorb::lecture
