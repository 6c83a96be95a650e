// quorb-supervise <parent pid> <report fd> <end fd> <grace ms> <program> [<argument>...]
//
// Runs <program> for Quorb and holds its whole process tree, so that nothing the program starts
// outlives Quorb, however Quorb ends. The kernel's parent-death signal reaches only a direct
// child; this process is that child and stays alive for as long as anything of the tree does.
//
// - The program runs in a session (and process group) of its own, with this process's
//   environment, folder and standard streams, untouched; nothing else of Quorb's is inherited.
// - This process is a child subreaper: whatever the program leaves behind, even a daemon that
//   made a session of its own, becomes its child when its own parent ends, so the tree is
//   everything below this process and it is empty once this process has no children left.
// - <report fd> is closed empty once the program has been started, or gets the reason it could
//   not be (Quorb then reports a launch failure, not an exit).
// - <end fd> gets the program's wait status (an int, as waitpid gives it) the moment the program
//   ends, and is closed: Quorb has the program's result at once, while this process still stops
//   what the program left behind.
// - SIGTERM, SIGINT, SIGHUP or SIGQUIT go to every process of the tree; whatever still runs
//   <grace ms> later is killed. SIGUSR1 kills the tree at once. So does the end of Quorb, seen as
//   a parent that is no longer <parent pid>: the parent-death signal (SIGUSR2) only asks to look,
//   as the kernel sends it when the thread of Quorb that started this process ends, which may be
//   long before Quorb does.
// - When the program ends, what it left behind is stopped the same way; then this process ends
//   as the program did: with its exit code, or by the signal that ended it.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int usageStatus = 125;
constexpr int launchFailedStatus = 127;

pid_t parentPid = 0;
pid_t tool = 0;
bool toolEnded = false;
int toolStatus = 0;

bool parseNumber(const char* text, long long low, long long high, long long& out) {
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

double now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Appends the children of `pid`, as /proc lists them for each of its threads; false when the
// kernel keeps no such list (or `pid` is gone).
bool appendChildren(pid_t pid, std::vector<pid_t>& out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return false;
    bool listed = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = tasks + "/" + entry->d_name + "/children";
        FILE* file = std::fopen(path.c_str(), "re");
        if (!file)
            continue;
        listed = true;
        int child = 0;
        while (std::fscanf(file, "%d", &child) == 1)
            out.push_back(pid_t(child));
        std::fclose(file);
    }
    ::closedir(dir);
    return listed;
}

// Every process below this one, from the parent of each process in /proc: slower, for kernels
// without the lists of children.
std::vector<pid_t> descendantsByParent() {
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            long long pid = 0;
            if (!parseNumber(entry->d_name, 1, INT_MAX, pid))
                continue;
            const std::string path = std::string("/proc/") + entry->d_name + "/stat";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            if (n <= 0)
                continue;
            buffer[n] = '\0';
            // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
            const char* close = std::strrchr(buffer, ')');
            char state = 0;
            int parent = 0;
            if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2)
                children[pid_t(parent)].push_back(pid_t(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> queue{::getpid()};
    while (!queue.empty()) {
        const pid_t at = queue.back();
        queue.pop_back();
        for (const pid_t child : children[at]) {
            found.push_back(child);
            queue.push_back(child);
        }
    }
    return found;
}

// Every process below this one (a zombie among them takes a signal without harm).
std::vector<pid_t> descendants() {
    std::vector<pid_t> found;
    if (!appendChildren(::getpid(), found))
        return descendantsByParent();
    // Only the tree's own entries are read, however many processes the machine runs.
    for (size_t at = 0; at < found.size(); ++at)
        appendChildren(found[at], found);
    return found;
}

void signalTree(int signal) {
    if (!toolEnded)
        ::kill(-tool, signal);
    for (const pid_t pid : descendants())
        ::kill(pid, signal);
}

// Reaps every child that has ended; true when none is left.
bool reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == tool) {
                toolEnded = true;
                toolStatus = status;
            }
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        return pid < 0 && errno == ECHILD;
    }
}

// Kills everything below this process and waits until it is all gone.
void killTree() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    for (;;) {
        // Each round also reaches what was started while the last one looked.
        signalTree(SIGKILL);
        for (int wait = 0; wait < 10; ++wait) {
            if (reap())
                return;
            const timespec brief{0, 5 * 1000 * 1000};
            ::sigtimedwait(&child, nullptr, &brief);
        }
    }
}

[[noreturn]] void endAsTheTool() {
    if (WIFEXITED(toolStatus))
        ::_exit(WEXITSTATUS(toolStatus));
    const int signal = WIFSIGNALED(toolStatus) ? WTERMSIG(toolStatus) : SIGKILL;
    // The same death, without a core file of this process standing in for the tool's.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(signal, SIG_DFL);
    // Only that signal: a stop request still pending (SIGUSR1, SIGTERM) would end this process
    // first, under its own number.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
}

bool parentGone() {
    return ::getppid() != parentPid;
}

// The most descriptor numbers looked at where nothing lists the open ones: the kernel's default
// ceiling on a process's descriptors. Some container runtimes set a limit near a billion, which no
// process fills; going through every number below it would take minutes at each start.
constexpr rlim_t maxLookedAtDescriptors = rlim_t(1) << 20;

// Closes every descriptor open below `last`, from 3 up, but `keep` and `alsoKeep`. Which numbers
// are open comes from poll (a number that is not open is POLLNVAL), a batch at a time: one call
// for each batch, and nothing kept but the batch.
void closeOpenBelow(int last, int keep, int alsoKeep) {
    pollfd batch[1024];
    for (int from = 3; from < last;) {
        const int count = std::min(int(std::size(batch)), last - from);
        for (int i = 0; i < count; ++i)
            batch[i] = pollfd{from + i, 0, 0};
        int answered;
        while ((answered = ::poll(batch, nfds_t(count), 0)) < 0 && errno == EINTR) {
        }
        for (int i = 0; i < count; ++i) {
            const int fd = from + i;
            // Without poll's answer every number of the batch is closed.
            if (fd != keep && fd != alsoKeep && (answered < 0 || !(batch[i].revents & POLLNVAL)))
                ::close(fd);
        }
        from += count;
    }
}

// Closes every descriptor from 3 up but `keep`, `alsoKeep`. close_range where the kernel allows
// it; where it does not (an old kernel, a sandbox that refuses it), those open as /proc lists
// them, or, without /proc, those open below the descriptor limit, up to a bound.
void closeAllBut(int keep, int alsoKeep) {
    const int low = std::min(keep, alsoKeep);
    const int high = std::max(keep, alsoKeep);
    const bool ranged =
        (low <= 3 || ::close_range(3, unsigned(low - 1), 0) == 0) &&
        (high <= low + 1 || ::close_range(unsigned(low + 1), unsigned(high - 1), 0) == 0) &&
        ::close_range(unsigned(high + 1), ~0U, 0) == 0;
    if (ranged)
        return;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        // As many as are open, not as many as may be.
        std::vector<int> open;
        while (const dirent* entry = ::readdir(dir)) {
            long long fd = 0;
            if (parseNumber(entry->d_name, 3, INT_MAX, fd) && fd != ::dirfd(dir))
                open.push_back(int(fd));
        }
        ::closedir(dir);
        for (const int fd : open) {
            if (fd != keep && fd != alsoKeep)
                ::close(fd);
        }
        return;
    }
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min(limit.rlim_cur, maxLookedAtDescriptors)
                            : maxLookedAtDescriptors;
    closeOpenBelow(int(last), keep, alsoKeep);
}

} // namespace

int main(int argc, char** argv) {
    long long parent = 0, reportFd = 0, endFd = 0, graceMs = 0;
    if (argc < 6 || !parseNumber(argv[1], 1, INT_MAX, parent) ||
        !parseNumber(argv[2], 3, INT_MAX, reportFd) || !parseNumber(argv[3], 3, INT_MAX, endFd) ||
        reportFd == endFd || !parseNumber(argv[4], 0, 24LL * 3600 * 1000, graceMs) ||
        argv[5][0] != '/') {
        std::fprintf(stderr, "usage: quorb-supervise <parent pid> <report fd> <end fd> <grace ms> "
                             "<program> [<argument>...]\n");
        return usageStatus;
    }
    parentPid = pid_t(parent);
    const int report = int(reportFd);
    int end = int(endFd);
    char** const program = argv + 5;

    // Nothing of Quorb's reaches the program beyond its standard streams: no lock, no socket.
    closeAllBut(report, end);
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFD, FD_CLOEXEC);

    // Set up before anything can be left behind: the signal makes this process look whether
    // Quorb is gone, and a Quorb already gone (before the signal was set) starts nothing.
    ::prctl(PR_SET_PDEATHSIG, SIGUSR2);
    if (parentGone())
        return usageStatus;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaddset(&handled, signal);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    // A Quorb that no longer reads <end fd> makes the write fail instead of ending this process
    // (and leaving the tree without its holder). Blocked, not ignored: the program gets the
    // default back with the mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_BLOCK, &pipe, nullptr);

    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        writeAll(report, std::string("pipe: ") + std::strerror(errno));
        return launchFailedStatus;
    }
    const pid_t self = ::getpid();
    tool = ::fork();
    if (tool < 0) {
        writeAll(report, std::string("fork: ") + std::strerror(errno));
        return launchFailedStatus;
    }
    if (tool == 0) {
        ::setsid();
        // Should this process be killed outright, the program at least goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(launchFailedStatus);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(program[0], program);
        const int error = errno;
        ssize_t ignored = ::write(started[1], &error, sizeof error);
        (void)ignored;
        ::_exit(launchFailedStatus);
    }
    ::close(started[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(started[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (got == ssize_t(sizeof error)) {
        writeAll(report, std::string("execve: ") + std::strerror(error));
        ::close(report);
        while (::waitpid(tool, nullptr, 0) < 0 && errno == EINTR) {
        }
        return launchFailedStatus;
    }
    ::close(report);
    // The program holds the streams now; this process keeps no end of them open.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::close(null);
    }

    bool stopping = false;
    double deadline = -1;
    const auto stop = [&](int signal) {
        if (stopping)
            return;
        stopping = true;
        signalTree(signal);
        deadline = now() + double(graceMs) / 1000.0;
    };
    for (;;) {
        if (parentGone()) {
            killTree();
            return 0;
        }
        const bool empty = reap();
        if (toolEnded && end >= 0) {
            ssize_t ignored = ::write(end, &toolStatus, sizeof toolStatus);
            (void)ignored;
            ::close(end);
            end = -1;
        }
        if (toolEnded && empty)
            endAsTheTool();
        // What the program left behind is stopped as the program would have been.
        if (toolEnded)
            stop(SIGTERM);
        if (deadline >= 0 && now() >= deadline) {
            killTree();
            continue;
        }

        siginfo_t info{};
        int signal;
        if (deadline >= 0) {
            const double left = std::max(0.0, deadline - now());
            timespec wait{time_t(left), long((left - double(time_t(left))) * 1e9)};
            signal = ::sigtimedwait(&handled, &info, &wait);
        } else {
            signal = ::sigwaitinfo(&handled, &info);
        }
        switch (signal) {
        case SIGUSR1:
            killTree();
            break;
        case SIGUSR2: // looked at above
            break;
        case SIGTERM:
        case SIGINT:
        case SIGHUP:
        case SIGQUIT:
            stop(signal);
            break;
        default: // SIGCHLD, a time-out or an interruption: looked at above
            break;
        }
    }
}
