#include "DeviceAudioInput.h"

#include "SoundServerProbe.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <stdexcept>

namespace quorb::lecture {

// Lives on the input's thread: owns the audio source there and cuts what it reads into blocks.
class DeviceAudioReader : public QObject {
public:
    DeviceAudioReader(QAudioDevice device, QAudioFormat format, qsizetype blockBytes,
                      AudioFormat blockFormat, AudioInput::Sink sink)
        : m_device(std::move(device))
        , m_format(format)
        , m_blockBytes(blockBytes)
        , m_blockFormat(blockFormat)
        , m_sink(std::move(sink)) {}

    // On the reader's thread. False when the source could not start.
    bool open() {
        m_source = new QAudioSource(m_device, m_format, this);
        m_source->setBufferSize(static_cast<qsizetype>(m_blockBytes * 2));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError)
            return false;
        connect(m_io, &QIODevice::readyRead, this, [this] { read(); });
        return true;
    }

    void close() {
        if (m_source) {
            m_source->stop();
            delete m_source;
            m_source = nullptr;
            m_io = nullptr;
        }
    }

    QAudio::Error error() const { return m_source ? m_source->error() : QAudio::NoError; }

private:
    void read() {
        if (!m_io)
            return;
        m_pending.append(m_io->readAll());
        qsizetype offset = 0;
        while (m_pending.size() - offset >= m_blockBytes) {
            AudioBuffer block{m_blockFormat, m_pending.mid(offset, m_blockBytes)};
            offset += m_blockBytes;
            m_sink(block);
        }
        m_pending.remove(0, offset);
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    qsizetype m_blockBytes;
    AudioFormat m_blockFormat;
    AudioInput::Sink m_sink;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QByteArray m_pending;
};

namespace {
QAudioFormat chooseFormat(const QAudioDevice& device) {
    if (device.isNull())
        return {};
    QAudioFormat format = device.preferredFormat();
    if (format.sampleRate() <= 0 || format.channelCount() <= 0)
        return {};
    // 16-bit is what every device and sound server path offers as is.
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}
} // namespace

DeviceAudioInput::DeviceAudioInput()
    : DeviceAudioInput(QMediaDevices::defaultAudioInput()) {}

DeviceAudioInput::DeviceAudioInput(QAudioDevice device)
    : m_device(std::move(device))
    , m_format(chooseFormat(m_device)) {}

DeviceAudioInput::~DeviceAudioInput() {
    stop();
}

AudioFormat DeviceAudioInput::format() const {
    if (!m_format.isValid())
        return {};
    return {static_cast<double>(m_format.sampleRate()), m_format.channelCount(),
            m_format.sampleFormat() == QAudioFormat::Float ? AudioFormat::SampleFormat::float32
                                                           : AudioFormat::SampleFormat::int16};
}

void DeviceAudioInput::start(qsizetype framesPerBlock, Sink sink) {
    const AudioFormat blockFormat = format();
    if (m_thread || !blockFormat.isValid())
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("quorb-audio-capture"));
    m_reader =
        new DeviceAudioReader(m_device, m_format, framesPerBlock * blockFormat.bytesPerFrame(),
                              blockFormat, std::move(sink));
    m_reader->moveToThread(m_thread.get());
    m_thread->start();
    bool opened = false;
    QAudio::Error error = QAudio::NoError;
    QMetaObject::invokeMethod(
        m_reader,
        [this, &opened, &error] {
            opened = m_reader->open();
            error = m_reader->error();
            if (!opened)
                m_reader->close();
        },
        Qt::BlockingQueuedConnection);
    if (!opened) {
        stop();
        throw std::runtime_error(error == QAudio::OpenError
                                     ? "The microphone could not be opened."
                                     : "The microphone could not be started.");
    }
}

void DeviceAudioInput::stop() {
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Its thread has ended, so nothing else can reach it now.
    delete m_reader;
    m_reader = nullptr;
    m_thread.reset();
}

bool DeviceAudioInput::answers(double timeout) const {
    return soundServerAnswers(timeout);
}

} // namespace quorb::lecture
