// Time from process start to the first painted frame of each given program, measured the same
// way for all of them: the first X damage on the screen after the program is started. Runs the
// programs in turn on the display in $DISPLAY (an otherwise idle Xvfb) and prints, for each, the
// median time to its first mapped window and to its first frame, and the ratio of each
// program's median frame time to the first program's.
//
//   StartupBench [--runs N] <label>=<program> [args...] [-- <label>=<program> [args...]]...

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> mapped;  // ms
    std::vector<double> painted; // ms
};

struct Screen {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_damage_damage_t damage = 0;
    uint8_t damageEvent = 0;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Forgets every damage and event so far, so the next event belongs to the next program.
void settle(Screen& screen) {
    xcb_damage_subtract(screen.connection, screen.damage, XCB_NONE, XCB_NONE);
    free(xcb_get_input_focus_reply(screen.connection, xcb_get_input_focus(screen.connection),
                                   nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(screen.connection))
        free(event);
}

pid_t start(const Program& program) {
    std::vector<char*> argv;
    for (const std::string& arg : program.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(failed));
        std::exit(1);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    const Clock::time_point asked = Clock::now();
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (since(asked) > 5000) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One run: the time to the first mapped top-level window and to the first damage, in ms.
bool measure(Screen& screen, Program& program) {
    settle(screen);
    const Clock::time_point started = Clock::now();
    const pid_t pid = start(program);
    std::optional<double> mapped;
    std::optional<double> painted;
    pollfd fd{xcb_get_file_descriptor(screen.connection), POLLIN, 0};
    while (!painted && since(started) < 20000) {
        xcb_generic_event_t* event = xcb_poll_for_event(screen.connection);
        if (!event) {
            if (xcb_connection_has_error(screen.connection)) {
                std::fprintf(stderr, "lost the display\n");
                std::exit(1);
            }
            poll(&fd, 1, 100);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && !mapped)
            mapped = since(started);
        else if (type == screen.damageEvent + XCB_DAMAGE_NOTIFY)
            painted = since(started);
        free(event);
    }
    stop(pid);
    // Let the closed window's exposure of the root land before the next run forgets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!painted) {
        std::fprintf(stderr, "%s painted nothing within 20 s\n", program.label.c_str());
        return false;
    }
    program.mapped.push_back(mapped.value_or(*painted));
    program.painted.push_back(*painted);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--") {
            programs.emplace_back();
        } else if (programs.empty() || programs.back().argv.empty()) {
            const size_t equals = arg.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "a program is given as <label>=<path> [args...]\n");
                return 2;
            }
            if (programs.empty())
                programs.emplace_back();
            programs.back().label = arg.substr(0, equals);
            programs.back().argv.push_back(arg.substr(equals + 1));
        } else {
            programs.back().argv.push_back(arg);
        }
    }
    if (programs.empty() || programs.back().argv.empty()) {
        std::fprintf(stderr, "usage: StartupBench [--runs N] <label>=<program> [args...] "
                             "[-- <label>=<program> [args...]]...\n");
        return 2;
    }

    Screen screen;
    int screenNumber = 0;
    screen.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(screen.connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* damage =
        xcb_get_extension_data(screen.connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "the display has no DAMAGE extension\n");
        return 1;
    }
    screen.damageEvent = damage->first_event;
    free(xcb_damage_query_version_reply(screen.connection,
                                        xcb_damage_query_version(screen.connection,
                                                                 XCB_DAMAGE_MAJOR_VERSION,
                                                                 XCB_DAMAGE_MINOR_VERSION),
                                        nullptr));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(screen.connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    screen.root = it.data->root;
    // The root's damage covers every unredirected window drawn on the screen.
    screen.damage = xcb_generate_id(screen.connection);
    xcb_damage_create(screen.connection, screen.damage, screen.root,
                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(screen.connection, screen.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(screen.connection);

    // One unmeasured run each warms the file cache, then the programs take turns.
    for (Program& program : programs) {
        if (!measure(screen, program))
            return 1;
        program.mapped.clear();
        program.painted.clear();
    }
    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            if (!measure(screen, program))
                return 1;
        }
    }

    const double base = median(programs.front().painted);
    std::printf("%-10s %12s %12s %12s %8s\n", "program", "window ms", "frame ms", "min frame",
                "ratio");
    for (const Program& program : programs) {
        const double frame = median(program.painted);
        std::printf("%-10s %12.1f %12.1f %12.1f %8.2f\n", program.label.c_str(),
                    median(program.mapped), frame,
                    *std::min_element(program.painted.begin(), program.painted.end()),
                    base > 0 ? frame / base : 0);
    }
    xcb_disconnect(screen.connection);
    return 0;
}
