/*
 * Reads and writes RIFF/WAVE audio held whole in memory. read() loads the file and passes its
 * bytes to parse(), which walks the chunks until the first data chunk, taking the sample format
 * from the fmt chunk before it. write() goes the other way: it builds a fixed 44-byte header
 * followed by the samples, then saves both in one go. The small helpers below fix the byte order
 * to little-endian, whatever the machine's own.
 */
#include "WavFile.h"

#include <QFile>
#include <QSaveFile>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quorb::lecture::WavFile {

namespace {
// Goes through unsigned char because a plain char may be signed, and a byte such as 0x80 would
// then spread its sign over the higher bytes. The bytes 80 3e 00 00 give 16000.
std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
           std::uint32_t(u[3]) << 24;
}
std::uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}
void put32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}
} // namespace

AudioBuffer parse(const QByteArray& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a WAVE file");
    AudioBuffer buffer;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const char* chunk = bytes.constData() + pos;
        const qsizetype size = le32(chunk + 4);
        const qsizetype body = pos + 8;
        // Compared by subtraction, so no sum can overflow; the loop condition already ensures that
        // body is not past the end.
        if (size > bytes.size() - body)
            throw std::runtime_error("WAVE chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                throw std::runtime_error("WAVE format chunk too short");
            const char* f = bytes.constData() + body;
            const int tag = le16(f);
            const int channels = le16(f + 2);
            const std::uint32_t rate = le32(f + 4);
            const int bits = le16(f + 14);
            buffer.format.sampleRate = rate;
            buffer.format.channelCount = channels;
            // Tag 1 is integer PCM and 3 is IEEE float. Any other pairing of tag and width is
            // refused, the extensible tag included.
            if (tag == 1 && bits == 16)
                buffer.format.sampleFormat = AudioFormat::SampleFormat::int16;
            else if (tag == 3 && bits == 32)
                buffer.format.sampleFormat = AudioFormat::SampleFormat::float32;
            else
                throw std::runtime_error("WAVE data is neither 16-bit nor float PCM");
            if (!buffer.format.isValid())
                throw std::runtime_error("WAVE format has no rate or no channel");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                throw std::runtime_error("WAVE data before its format");
            // A trailing partial frame is cut off: with 4-byte frames, 1003 bytes keep 1000.
            const qsizetype whole = size - size % buffer.format.bytesPerFrame();
            buffer.data = bytes.mid(body, whole);
            return buffer;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte that it does not
        // count: a 5-byte body moves on by 6.
        pos = body + size + (size & 1);
    }
    // An empty data chunk does not end up here; it returns a buffer without samples.
    throw std::runtime_error("WAVE file has no data");
}

AudioBuffer read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot open " + path + ": " + file.errorString()).toStdString());
    return parse(file.readAll());
}

void write(const QString& path, const AudioBuffer& source) {
    const AudioBuffer& buffer = source;
    const bool isInt = buffer.format.sampleFormat == AudioFormat::SampleFormat::int16;
    const auto dataSize = static_cast<std::uint32_t>(buffer.data.size());
    QByteArray out("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    put32(out, 36 + dataSize);
    out.append("WAVEfmt ");
    put32(out, 16);
    put16(out, isInt ? 1 : 3);
    put16(out, static_cast<std::uint16_t>(buffer.format.channelCount));
    put32(out, static_cast<std::uint32_t>(buffer.format.sampleRate));
    // Bytes per second: 16000 Hz with 2-byte frames gives 32000.
    put32(out, static_cast<std::uint32_t>(buffer.format.sampleRate) *
                   static_cast<std::uint32_t>(buffer.format.bytesPerFrame()));
    put16(out, static_cast<std::uint16_t>(buffer.format.bytesPerFrame()));
    put16(out, isInt ? 16 : 32);
    out.append("data");
    put32(out, dataSize);
    out.append(buffer.data);
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

} // namespace quorb::lecture::WavFile
