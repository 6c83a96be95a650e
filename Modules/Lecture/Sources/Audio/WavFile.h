#pragma once

#include "AudioBuffer.h"

#include <QString>

namespace quorb::lecture {

// RIFF/WAVE files of 16-bit integer or 32-bit float PCM.
namespace WavFile {

// Throws std::runtime_error with a readable reason for a file that is missing, cut short or
// not PCM of those kinds.
AudioBuffer read(const QString& path);
AudioBuffer parse(const QByteArray& bytes);
// In the buffer's own sample format. Throws on a write error.
void write(const QString& path, const AudioBuffer& buffer);

} // namespace WavFile

} // namespace quorb::lecture
