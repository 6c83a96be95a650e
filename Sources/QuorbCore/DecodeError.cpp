/*
 * Keeps the text as UTF-8 bytes too, so the pointer from what() lives as long as the exception.
 */
#include "DecodeError.h"

namespace quorb {

// m_what is built from m_text, which must therefore stay declared first.
DecodeError::DecodeError(QString text)
    : m_text(std::move(text))
    , m_what(m_text.toUtf8()) {}

} // namespace quorb
