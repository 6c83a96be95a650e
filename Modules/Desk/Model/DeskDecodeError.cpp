/*
 * Keeps the message as text and as UTF-8 for `what()`.
 */
#include "DeskDecodeError.h"

namespace quorb {

DeskDecodeError::DeskDecodeError(QString text)
    : m_text(std::move(text))
    , m_what(m_text.toUtf8()) {}

} // namespace quorb
