/*
 * Keeps a current list of microphones by running one thread that connects to the sound server,
 * subscribes to its changes and asks again after each. A query runs as a chain of callbacks inside
 * the connection's turn(): refresh() asks for the server's default, serverFound() then asks for
 * the sources, sourceFound() gathers them and hands the result to publish(). Connection and query
 * state belong to that thread and need no lock. Callers on other threads meet it only in Shared,
 * under its mutex.
 */
#include "SoundSources.h"

#include "PulseConnection.h"

#include <QObject>

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <condition_variable>
#include <mutex>

namespace quorb::lecture {

namespace {
using namespace std::chrono_literals;

constexpr auto retryEvery = 500ms;
// Also bounds how late run() notices that a retry is due or the grace has ended.
constexpr auto turnAtMost = 250ms;
} // namespace

// Held by shared_ptr so that an owner destroyed after the watch finds an expired weak pointer
// rather than freed memory.
struct SoundSources::Shared {
    struct Watcher {
        int id;
        QObject* owner;
        std::function<void()> changed;
    };

    std::mutex mutex;
    std::condition_variable answered;
    bool known = false;
    SoundInputs inputs;
    std::vector<Watcher> watchers;
    int nextWatcher = 0;
};

SoundSources& SoundSources::shared() {
    static SoundSources sources;
    return sources;
}

SoundSources::SoundSources()
    : m_shared(std::make_shared<Shared>())
    , m_connection(std::make_unique<PulseConnection>())
    , m_nextAttempt(Clock::now()) {
    // Started in the body, when the members run() uses are already initialised.
    m_thread = std::thread([this] { run(); });
}

SoundSources::~SoundSources() {
    // Set before the wake-up: a thread woken first could see no reason to end and go into another
    // turn.
    m_quit = true;
    m_connection->wakeUp();
    m_thread.join();
}

SoundInputs SoundSources::inputs(double wait) {
    std::unique_lock lock(m_shared->mutex);
    // An empty result published because no server could be reached also ends this wait. Nothing
    // clears `known` again, so later calls return at once; after a timeout the inputs are still
    // the empty default.
    m_shared->answered.wait_for(lock, std::chrono::duration<double>(wait),
                                [this] { return m_shared->known; });
    return m_shared->inputs;
}

std::optional<SoundInputs> SoundSources::known() {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->known)
        return std::nullopt;
    return m_shared->inputs;
}

void SoundSources::watch(QObject* owner, std::function<void()> changed) {
    std::lock_guard lock(m_shared->mutex);
    // An id rather than the owner marks the entry, so an owner that watches twice has each handler
    // remove just its own.
    const int id = m_shared->nextWatcher++;
    m_shared->watchers.push_back({id, owner, std::move(changed)});
    // Gone with its owner; the watch may be gone first, at exit.
    QObject::connect(owner, &QObject::destroyed, [weak = std::weak_ptr<Shared>(m_shared), id] {
        const auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        std::erase_if(shared->watchers, [id](const Shared::Watcher& w) { return w.id == id; });
    });
}

void SoundSources::publish(SoundInputs inputs) {
    std::lock_guard lock(m_shared->mutex);
    // Only the names are compared: a new default among the same names is stored for callers but
    // calls no watcher. The first result counts as a change even when empty.
    const bool changed = !m_shared->known || inputs.names != m_shared->inputs.names;
    m_shared->inputs = std::move(inputs);
    m_shared->known = true;
    m_shared->answered.notify_all();
    if (!changed)
        return;
    // Posted under the lock: an owner going away waits here, so it is still there to post to,
    // and what is posted to it goes with it.
    for (const Shared::Watcher& watcher : m_shared->watchers)
        QMetaObject::invokeMethod(watcher.owner, watcher.changed, Qt::QueuedConnection);
}

void SoundSources::run() {
    while (!m_quit) {
        const auto now = Clock::now();
        if (m_connection->context() && m_connection->isDead()) {
            // The server went away (or refused us): try again soon, the last inputs standing
            // for a while when it had answered.
            m_connection->disconnect();
            // Subscription and query ended with the old context; left set, these flags would keep
            // the next connection from subscribing or refreshing.
            m_subscribed = false;
            m_refreshing = false;
            m_refreshAgain = false;
            // Keeps the time of the first loss, so failed retries don't extend the grace.
            if (m_everAnswered && !m_lostAt)
                m_lostAt = now;
            if (!m_everAnswered)
                publish({});
            m_nextAttempt = now + retryEvery;
        } else if (!m_connection->context() && now >= m_nextAttempt) {
            if (!m_connection->connect("quorb")) {
                if (!m_everAnswered)
                    publish({});
                m_nextAttempt = now + retryEvery;
            }
        } else if (m_connection->isReady() && !m_subscribed) {
            // Set first so that this branch runs once per connection. The subscription reports
            // only later changes, hence the refresh() below for the sources already there.
            m_subscribed = true;
            m_everAnswered = true;
            pa_context* context = m_connection->context();
            pa_context_set_subscribe_callback(
                context,
                [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
                    static_cast<SoundSources*>(self)->refresh();
                },
                this);
            if (pa_operation* op =
                    pa_context_subscribe(context,
                                         pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                PA_SUBSCRIPTION_MASK_SERVER),
                                         nullptr, nullptr))
                pa_operation_unref(op);
            refresh();
        }
        // Lost at 0 s and still without inputs at 10 s, the last list gives way to an empty one.
        if (m_lostAt && now - *m_lostAt >= std::chrono::duration<double>(serverGrace)) {
            m_lostAt.reset();
            publish({});
        }
        m_connection->turn(turnAtMost);
    }
    m_connection->disconnect();
}

// One query runs at a time, since its callbacks fill the same m_found. Three events during a query
// set one flag and so cost one further query, not three.
void SoundSources::refresh() {
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    if (!m_connection->isReady())
        return;
    m_refreshing = true;
    m_found.clear();
    m_defaultName.clear();
    if (pa_operation* op =
            pa_context_get_server_info(m_connection->context(), &SoundSources::serverFound, this))
        pa_operation_unref(op);
    else
        m_refreshing = false;
}

// Without a default name m_defaultName stays empty, and the first source found is preferred.
void SoundSources::serverFound(pa_context* context, const pa_server_info* info, void* data) {
    auto* self = static_cast<SoundSources*>(data);
    if (info && info->default_source_name)
        self->m_defaultName = info->default_source_name;
    if (pa_operation* op =
            pa_context_get_source_info_list(context, &SoundSources::sourceFound, data))
        pa_operation_unref(op);
    else
        self->m_refreshing = false;
}

// Called once for each source with `last` at 0, then once more with it positive at the end of the
// list, or negative on failure.
void SoundSources::sourceFound(pa_context*, const pa_source_info* info, int last, void* data) {
    auto* self = static_cast<SoundSources*>(data);
    if (last < 0) {
        self->m_refreshing = false;
        return;
    }
    if (last == 0) {
        // Monitors of outputs are not microphones.
        if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name &&
            info->sample_spec.rate > 0 && info->sample_spec.channels > 0) {
            self->m_found.push_back(
                {QByteArray(info->name),
                 {double(info->sample_spec.rate), int(info->sample_spec.channels),
                  AudioFormat::SampleFormat::int16}});
        }
        return;
    }
    SoundInputs inputs;
    for (const SoundSource& source : self->m_found) {
        inputs.names << source.name;
        // With sources a and b and default b, a is taken first and then replaced by b.
        if (!inputs.preferred || source.name == self->m_defaultName)
            inputs.preferred = source;
    }
    self->m_refreshing = false;
    // A server back from a restart lists its inputs a moment after it answers: until then, or
    // until the grace is over, the last ones stand.
    if (!inputs.names.isEmpty() || !self->m_lostAt) {
        self->m_lostAt.reset();
        self->publish(std::move(inputs));
    }
    // m_refreshing is already cleared above; otherwise refresh() would just set the flag again.
    if (self->m_refreshAgain) {
        self->m_refreshAgain = false;
        self->refresh();
    }
}

} // namespace quorb::lecture
