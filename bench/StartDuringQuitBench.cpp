// A start of quorb made while the running one quits: the running one is sent SIGTERM and the
// new start is made in the last moments of its quit (from 150 ms before its end to its end, by
// turns, aimed with the quit times seen so far: a start takes some 20 ms to reach its lock).
// Each try should end with exactly one quorb that answers on the bus, the new one, soon after
// its start. Prints, for each program given (a second one, such
// as an older build, runs in the same session by turns with the first), how many tries ended so
// and the time from the new start to its taking the bus name (median and slowest), and how many
// ended otherwise: the new start gave up ("did not answer"), handed over to the one that was
// quitting (nothing runs), or nothing had settled after 20 s.
// Needs a session bus of its own (bench/start-during-quit runs it in one):
//   StartDuringQuitBench [--tries N] <label>=<quorb> [<label>=<quorb>]
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const QString serviceName = QStringLiteral("app.quorb.Quorb");

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Program {
    std::string label;
    std::string executable;
    std::vector<std::string> environment;
    std::vector<double> quitMs;
    std::vector<double> toName;
    int one = 0;
    int gaveUp = 0;
    int handedToTheQuitting = 0;
    int unsettled = 0;
};

pid_t start(const Program& program) {
    std::vector<char*> argv{const_cast<char*>(program.executable.c_str()),
                            const_cast<char*>("--mock"), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : program.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(failed));
        std::exit(2);
    }
    return pid;
}

// The pid that owns the name, 0 when none.
pid_t owner() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const auto registered = bus->isServiceRegistered(serviceName);
    if (!registered.isValid() || !registered.value())
        return 0;
    const auto pid = bus->servicePid(serviceName);
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

// The exit status once `pid` has ended; nullopt while it runs.
std::optional<int> ended(pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::nullopt;
}

void pause(double ms) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// Starts a quorb and waits until it answers on the bus.
pid_t startRunning(const Program& program) {
    const pid_t pid = start(program);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (owner() != pid) {
        if (ended(pid) || Clock::now() > deadline) {
            std::fprintf(stderr, "%s did not start\n", program.label.c_str());
            std::exit(2);
        }
        pause(2);
    }
    return pid;
}

// One try: `running` is sent SIGTERM, and a new start is made `offsetMs` from its expected end.
// Returns the quorb that runs afterwards (0 when none does).
pid_t tryOnce(Program& program, pid_t running, double offsetMs) {
    const double expectedQuit = program.quitMs.empty() ? 150 : median(program.quitMs);
    const auto sent = Clock::now();
    ::kill(running, SIGTERM);
    pause(std::max(0.0, expectedQuit + offsetMs));
    const pid_t next = start(program);
    const auto started = Clock::now();

    std::optional<int> oldStatus;
    std::optional<int> newStatus;
    std::optional<Clock::time_point> named;
    const auto deadline = started + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (!oldStatus) {
            oldStatus = ended(running);
            if (oldStatus)
                program.quitMs.push_back(msBetween(sent, Clock::now()));
        }
        if (!newStatus)
            newStatus = ended(next);
        if (!named && !newStatus && owner() == next)
            named = Clock::now();
        if (oldStatus && (newStatus || named))
            break;
        pause(1);
    }
    if (oldStatus && named) {
        ++program.one;
        program.toName.push_back(msBetween(started, *named));
        return next;
    }
    if (newStatus && *newStatus == 0)
        ++program.handedToTheQuitting;
    else if (newStatus)
        ++program.gaveUp;
    else
        ++program.unsettled;
    for (const pid_t pid : {running, next}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return 0;
}

std::vector<std::string> environmentFor(const QString& home, const QString& runtime) {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            entries[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const std::string h = home.toStdString();
    entries["HOME"] = h;
    entries["XDG_DATA_HOME"] = h + "/.local/share";
    entries["XDG_CACHE_HOME"] = h + "/.cache";
    entries["XDG_CONFIG_HOME"] = h + "/.config";
    entries["XDG_STATE_HOME"] = h + "/.local/state";
    entries["XDG_RUNTIME_DIR"] = runtime.toStdString();
    entries["QT_QPA_PLATFORM"] = "offscreen";
    std::vector<std::string> list;
    for (const auto& [key, value] : entries)
        list.push_back(key + "=" + value);
    return list;
}

} // namespace

int main(int argc, char** argv) {
    int tries = 40;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tries" && i + 1 < argc) {
            tries = std::atoi(argv[++i]);
            continue;
        }
        const size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: StartDuringQuitBench [--tries N] <label>=<quorb>...\n");
            return 2;
        }
        programs.push_back({arg.substr(0, equals), arg.substr(equals + 1), {}, {}, {}});
    }
    if (programs.empty() || !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "needs one quorb or more and a session bus\n");
        return 2;
    }
    // A home and runtime folder of each program's own, the same for all its starts.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (Program& program : programs) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        const QString root = folders.back()->path();
        QDir().mkpath(root + QStringLiteral("/home"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.environment =
            environmentFor(root + QStringLiteral("/home"), root + QStringLiteral("/run"));
    }
    std::vector<pid_t> running(programs.size(), 0);
    for (int t = 0; t < tries; ++t) {
        for (size_t p = 0; p < programs.size(); ++p) {
            // Programs take turns; only one runs at a time, as the bus name is one.
            if (running[p] == 0)
                running[p] = startRunning(programs[p]);
            // From 150 ms before the expected end to the end, 5 ms apart.
            running[p] = tryOnce(programs[p], running[p], -150.0 + 5.0 * (t % 31));
            if (programs.size() > 1 && running[p] != 0) {
                ::kill(running[p], SIGTERM);
                ::waitpid(running[p], nullptr, 0);
                running[p] = 0;
            }
        }
    }
    for (size_t p = 0; p < programs.size(); ++p) {
        if (running[p] != 0) {
            ::kill(running[p], SIGTERM);
            ::waitpid(running[p], nullptr, 0);
        }
        const Program& program = programs[p];
        std::vector<double> sorted = program.toName;
        std::sort(sorted.begin(), sorted.end());
        const auto within =
            std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms <= 1000; });
        std::printf("%-10s %d tries, quit %.0f ms: one quorb %d (within 1 s: %ld; to its bus "
                    "name median %.0f ms, slowest %.0f ms); gave up %d, handed to the quitting "
                    "one %d, unsettled after 20 s %d\n",
                    program.label.c_str(), tries, median(program.quitMs), program.one, long(within),
                    median(sorted), sorted.empty() ? 0.0 : sorted.back(), program.gaveUp,
                    program.handedToTheQuitting, program.unsettled);
    }
    return 0;
}
