// quorb-relaunch <pid> <application folder>
//
// Waits until the process <pid> has exited, then starts the application in <application folder>
// (its bin/quorb). The folder arrives as an argument and goes straight to exec: no shell ever
// sees it, so no character in it can change what runs.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

bool parsePid(const char* text, pid_t& pid) {
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX)
        return false;
    pid = static_cast<pid_t>(value);
    return true;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

int main(int argc, char** argv) {
    pid_t pid = 0;
    if (argc != 3 || !parsePid(argv[1], pid) || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: quorb-relaunch <pid> <application folder>\n");
        return 2;
    }
    // Nothing of the old instance (its sockets, its locks) reaches the new one.
    ::close_range(3, ~0U, 0);

    const timespec pause{0, 200 * 1000 * 1000};
    while (alive(pid))
        ::nanosleep(&pause, nullptr);

    const std::string program = std::string(argv[2]) + "/bin/quorb";
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
    std::fprintf(stderr, "quorb-relaunch: %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
