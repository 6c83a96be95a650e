#pragma once

#include <QString>

namespace quorb::lecture {

// An image handed to an answer engine with a question.
struct ImageAttachment {
    QString mediaType; // "image/png" or "image/jpeg" from the island
    QString base64;    // the image's bytes in standard Base64, kept as given

    friend bool operator==(const ImageAttachment&, const ImageAttachment&) = default;
};

} // namespace quorb::lecture
