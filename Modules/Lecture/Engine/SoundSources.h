#pragma once

#include "AudioFormat.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QObject;
struct pa_context;
struct pa_server_info;
struct pa_source_info;

namespace quorb::lecture {

class PulseConnection;

// A microphone the sound server offers: its name there and the format it records in (its own
// rate and channels, 16-bit).
struct SoundSource {
    QByteArray name;
    AudioFormat format;
    friend bool operator==(const SoundSource&, const SoundSource&) = default;
};

// What the sound server offers as microphones (its monitors of outputs left out): the one to
// record from (the server's default, else the first) and the names of all.
struct SoundInputs {
    std::optional<SoundSource> preferred;
    QList<QByteArray> names;
};

// The sound server's microphones, kept current on a connection of their own that is made again
// whenever the server comes back. A server that goes away keeps its last inputs for
// `serverGrace` seconds, also once it is back but has not listed any yet, so that a restart does
// not look like an unplugged microphone; past that, and when no server answers at all, there are
// none. Any thread.
class SoundSources {
public:
    static constexpr double serverGrace = 10;
    // How long the first look waits at most for a server that has not answered yet.
    static constexpr double firstAnswerWait = 2;

    // The process's one watch, started on first use and ended at exit.
    static SoundSources& shared();

    SoundSources();
    ~SoundSources();
    SoundSources(const SoundSources&) = delete;
    SoundSources& operator=(const SoundSources&) = delete;

    // The inputs as last known; before the server's first answer, waits up to `wait` seconds
    // for it (none then).
    SoundInputs inputs(double wait = firstAnswerWait);
    // The inputs as last known, without waiting; nothing before the server's first answer.
    std::optional<SoundInputs> known();
    // Calls `changed` on `owner`'s thread at each change of the inputs' names (and once at the
    // first answer), for as long as `owner` lives.
    void watch(QObject* owner, std::function<void()> changed);

private:
    using Clock = std::chrono::steady_clock;
    struct Shared;

    void run();
    void refresh();
    static void serverFound(pa_context* context, const pa_server_info* info, void* self);
    static void sourceFound(pa_context* context, const pa_source_info* info, int last, void* self);
    void publish(SoundInputs inputs);

    // What callers read, and the watchers; also reached by watchers' owners as they go.
    std::shared_ptr<Shared> m_shared;
    std::atomic<bool> m_quit = false;
    // Used by the watch's thread only (and woken from any).
    std::unique_ptr<PulseConnection> m_connection;
    bool m_everAnswered = false;
    bool m_subscribed = false;
    std::optional<Clock::time_point> m_lostAt;
    Clock::time_point m_nextAttempt;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    QByteArray m_defaultName;
    std::vector<SoundSource> m_found;
    std::thread m_thread;
};

} // namespace quorb::lecture
