#include "AudioCapture.h"
#include "DeviceAudioInput.h"
#include "PCMConverter.h"
#include "WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>

#include <cmath>
#include <mutex>

using namespace quorb::lecture;

namespace {

QString captureFixture(const QString& name) {
    return QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath(name);
}

// A PulseAudio daemon of the test's own: private runtime folder, no system instance, one null
// sink whose monitor is the default source. Says why when it cannot run.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        m_pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        m_paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (daemon.isEmpty() || m_pactl.isEmpty() || m_paplay.isEmpty()) {
            m_problem =
                "pulseaudio, pactl or paplay is not installed (scripts/setup installs them)";
            return;
        }
        if (!m_dir.isValid()) {
            m_problem = "no temporary folder";
            return;
        }
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = QDir(runtime).filePath(QStringLiteral("native"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), QDir(runtime).filePath("pulse"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // Running as root (as CI does) is allowed for a per-user daemon; it only warns.
        m_daemon.start(daemon,
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-null-sink sink_name=quorb_test"),
                        QStringLiteral("--load=module-native-protocol-unix "
                                       "auth-anonymous=1 socket=") +
                            m_socket});
        if (!m_daemon.waitForStarted(5000)) {
            m_problem = "pulseaudio did not start: " + m_daemon.errorString().toStdString();
            return;
        }
        m_env = env;
        m_env.insert(QStringLiteral("PULSE_SERVER"), server());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (m_daemon.state() != QProcess::Running)
                break;
            if (QFile::exists(m_socket) && pactl({QStringLiteral("info")}))
                break;
            QThread::msleep(100);
        }
        if (m_daemon.state() != QProcess::Running || !pactl({QStringLiteral("info")})) {
            m_problem = "the pulseaudio daemon could not run here: " +
                        m_daemon.readAll().right(600).toStdString();
            return;
        }
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("quorb_test")});
        // Device lists leave monitors out: a plain source that hears the sink's monitor.
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=quorb_test.monitor"),
               QStringLiteral("source_name=quorb_test_input")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("quorb_test_input")});
    }

    ~PrivateSoundServer() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(3000);
            }
        }
    }

    // Empty when the server runs.
    const std::string& problem() const { return m_problem; }
    QString server() const { return QStringLiteral("unix:") + m_socket; }

    bool pactl(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_pactl, args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Plays a file into the null sink and waits until it has been played.
    bool play(const QString& path) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_paplay, {QStringLiteral("--device=quorb_test"), path});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcessEnvironment m_env;
    QString m_pactl;
    QString m_paplay;
    QString m_socket;
    std::string m_problem;
};

double correlation(const std::vector<float>& a, size_t offset, const std::vector<float>& b,
                   size_t step) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < b.size(); i += step) {
        const double x = a[offset + i];
        ab += x * b[i];
        aa += x * x;
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best normalised cross-correlation of `needle` anywhere in `haystack`: every lag on a
// sparse sample of products, then every product near the best lag.
double bestMatch(const std::vector<float>& haystack, const std::vector<float>& needle) {
    if (haystack.size() < needle.size())
        return 0;
    const size_t lags = haystack.size() - needle.size();
    size_t bestLag = 0;
    double best = -1;
    for (size_t lag = 0; lag <= lags; ++lag) {
        const double c = correlation(haystack, lag, needle, 16);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    double fine = -1;
    for (size_t lag = bestLag >= 8 ? bestLag - 8 : 0; lag <= std::min(lags, bestLag + 8); ++lag)
        fine = std::max(fine, correlation(haystack, lag, needle, 1));
    return fine;
}

} // namespace

TEST(PulseAudioCapture, CapturesWhatASoundServerPlaysThroughTheDefaultInput) {
    PrivateSoundServer server;
    if (!server.problem().empty())
        GTEST_SKIP() << "no private sound server: " << server.problem();
    // Before Qt Multimedia first talks to a sound server in this process.
    qputenv("PULSE_SERVER", server.server().toUtf8());

    const AudioBuffer played =
        WavFile::read(captureFixture(QStringLiteral("capital-of-france.wav")));
    PCMConverter reference({16000, 1, AudioFormat::SampleFormat::float32});
    // The spoken part: the recording's leading and trailing silence may fall outside the capture.
    const std::vector<float> whole = reference.convert(played)->toFloat();
    const std::vector<float> expected(whole.begin() + 8000, whole.end() - 8000);

    AudioCapture capture(std::make_unique<DeviceAudioInput>());
    ASSERT_TRUE(capture.input().format().isValid()) << "the null sink's monitor is an input";
    std::mutex mutex;
    std::vector<float> heard;
    auto converter =
        std::make_shared<PCMConverter>(AudioFormat{16000, 1, AudioFormat::SampleFormat::float32});
    capture.addConsumer([&, converter](const AudioBuffer& buffer) {
        if (const auto out = converter->convert(buffer)) {
            const auto samples = out->toFloat();
            std::lock_guard lock(mutex);
            heard.insert(heard.end(), samples.begin(), samples.end());
        }
    });
    capture.start();
    ASSERT_TRUE(server.play(captureFixture(QStringLiteral("capital-of-france.wav"))));
    // Let the last blocks of the recording come through.
    QThread::msleep(800);
    capture.stop();

    std::lock_guard lock(mutex);
    ASSERT_GT(heard.size(), expected.size()) << "captured " << heard.size() << " samples";
    EXPECT_GT(bestMatch(heard, expected), 0.9);
}
