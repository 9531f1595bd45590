// Start-up to the first window, for bench/run: the program is started again
// and again on an X server of its own, each time with fresh settings and
// camera folders, and timed from the exec to the moment the server maps the
// program's first top-level window (seen as the MapNotify on the root window,
// not by polling). Then its smallest window is asked to close, as the close
// box would, and the program must end with code 0.
//   bench_startup <program> [runs]
// prints per run (on stderr) and then on stdout:
//   startup_ms <best>          the figure for the table
//   startup_median_ms <median>
//   startup_cpu_ms <best>      processor time (user + system) up to that moment
//   startup_cpu_median_ms <median>
//   startup_faults <median>    page faults up to that moment, which a virtual
//                              machine makes dear
// The best run is the table's figure: on a shared machine the others' load can
// only add to a run, so the fastest is the one nearest the program's own cost,
// and it is the figure that repeats from one bench/run to the next.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double CpuMsOf(clockid_t clock)
{
    timespec t;
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Minor page faults of a process so far, all its threads together; -1 if unknown.
long FaultsOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The name in parentheses may hold spaces; the fields after it do not.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    long minflt = -1;
    if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &minflt) != 1)
        return -1;
    return minflt;
}

// What a failure must not leave behind.
pid_t g_server = 0;
pid_t g_program = 0;
std::string g_scratch;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    if (g_program > 0 && kill(g_program, SIGKILL) == 0)
        waitpid(g_program, nullptr, 0);
    if (g_server > 0 && kill(g_server, SIGTERM) == 0)
        waitpid(g_server, nullptr, 0);
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    std::exit(1);
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
    if (err != 0)
        Fail("cannot start " + args[0] + ": " + std::strerror(err));
    return pid;
}

// Sends a child the signal; true once it has ended (and been waited for)
// within the time.
bool EndChild(pid_t pid, int signal, double waitMs)
{
    kill(pid, signal);
    const double deadline = NowMs() + waitMs;
    while (NowMs() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) != 0)
            return true;
        usleep(5000);
    }
    return false;
}

struct XServer {
    pid_t pid = 0;
    std::string display;
};

// A display of its own, whichever number is free; the server says which once
// it accepts connections.
XServer StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    XServer server;
    server.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp"},
                       env, &actions);
    g_server = server.pid;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    const double deadline = NowMs() + 20000;
    while (number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            Fail("Xvfb did not start (Debian: xvfb)");
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            Fail("Xvfb did not start (Debian: xvfb)");
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    server.display = ":" + number.substr(0, number.find('\n'));
    return server;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!r)
        Fail(std::string("no atom ") + name);
    xcb_atom_t atom = r->atom;
    std::free(r);
    return atom;
}

class Display {
public:
    explicit Display(const std::string& name)
    {
        m_c = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(m_c))
            Fail("cannot connect to " + name);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t ck = xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* e = xcb_request_check(m_c, ck)) {
            std::free(e);
            Fail("cannot watch the root window");
        }
        m_protocols = Atom(m_c, "WM_PROTOCOLS");
        m_delete = Atom(m_c, "WM_DELETE_WINDOW");
    }
    ~Display() { xcb_disconnect(m_c); }

    // Takes the events that arrived; true when one came before the time ran out.
    bool Wait(double untilMs)
    {
        bool any = false;
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
                Take(ev);
                std::free(ev);
                any = true;
            }
            if (any || xcb_connection_has_error(m_c))
                return any;
            int left = static_cast<int>(untilMs - NowMs());
            if (left <= 0)
                return false;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&p, 1, std::min(left, 50));
        }
    }

    // The window's close box, as a window manager sends it.
    void AskToClose(xcb_window_t w)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = m_protocols;
        ev.data.data32[0] = m_delete;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_c);
    }

    // The mapped top-level windows, smallest first.
    std::vector<xcb_window_t> MappedBySize()
    {
        std::vector<std::pair<uint32_t, xcb_window_t>> sized;
        for (xcb_window_t w : m_mapped) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
            if (!g)
                continue;
            sized.emplace_back(static_cast<uint32_t>(g->width) * g->height, w);
            std::free(g);
        }
        std::sort(sized.begin(), sized.end());
        std::vector<xcb_window_t> out;
        for (const auto& s : sized)
            out.push_back(s.second);
        return out;
    }

    void Forget()
    {
        m_mapped.clear();
        m_firstMapMs = 0;
        m_lastChangeMs = 0;
    }

    double FirstMapMs() const { return m_firstMapMs; }
    double LastChangeMs() const { return m_lastChangeMs; }

private:
    void Take(const xcb_generic_event_t* ev)
    {
        const double now = NowMs();
        switch (ev->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
            // Menus and tips pass by the window manager; a window is what the user sees first.
            if (m->event != m_root || m->override_redirect)
                return;
            if (m_firstMapMs == 0)
                m_firstMapMs = now;
            if (std::find(m_mapped.begin(), m_mapped.end(), m->window) == m_mapped.end())
                m_mapped.push_back(m->window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // Both events carry the window at the same place.
            auto* u = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
            if (u->event != m_root)
                return;
            m_mapped.erase(std::remove(m_mapped.begin(), m_mapped.end(), u->window), m_mapped.end());
            break;
        }
        default:
            return;
        }
        m_lastChangeMs = now;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
    std::vector<xcb_window_t> m_mapped;
    double m_firstMapMs = 0;
    double m_lastChangeMs = 0;
};

struct Run {
    double wallMs;
    double cpuMs;
    long faults;
};

std::string MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0)
        Fail("cannot make " + path + ": " + std::strerror(errno));
    return path;
}

// The environment as scripts/run gives it, but with private folders, on this
// display, and with the simulated camera's defaults.
std::vector<std::string> ProgramEnvironment(const std::string& display, const std::string& work)
{
    static const char* const kReplaced[] = {"DISPLAY=", "QT_QPA_PLATFORM=", "LD_LIBRARY_PATH=", "XDG_CONFIG_HOME=",
                                            "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "KX4SIM_", "WAYLAND_DISPLAY="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const char* prefix : kReplaced)
            replaced = replaced || std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
        if (!replaced)
            env.emplace_back(*e);
    }
    const std::string data = MakeFolder(work + "/data");
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_CONFIG_HOME=" + MakeFolder(work + "/config"));
    env.push_back("XDG_DATA_HOME=" + data);
    env.push_back("XDG_RUNTIME_DIR=" + MakeFolder(work + "/runtime"));
    MakeFolder(data + "/zvn-sorvane-programmer");
    env.push_back("KX4SIM_STATE_DIR=" + MakeFolder(data + "/zvn-sorvane-programmer/simulated-camera"));
    return env;
}

void ShowLog(const std::string& log)
{
    if (FILE* f = std::fopen(log.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            std::fprintf(stderr, "program: %s", line);
        std::fclose(f);
    }
}

Run StartOnce(Display& display, const std::string& displayName, const std::string& program)
{
    const char* tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(tmp) + "/bench-startup-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Fail("cannot make a scratch folder");
    const std::string work = pattern;
    g_scratch = work;
    const std::vector<std::string> env = ProgramEnvironment(displayName, work);
    const std::string log = work + "/program.log";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    display.Forget();
    const double start = NowMs();
    const pid_t pid = Spawn({program}, env, &actions);
    g_program = pid;
    posix_spawn_file_actions_destroy(&actions);
    clockid_t cpuClock;
    if (clock_getcpuclockid(pid, &cpuClock) != 0)
        Fail("no processor clock for the program");

    Run run{};
    const double deadline = start + 30000;
    while (display.FirstMapMs() == 0) {
        const pid_t gone = waitpid(pid, nullptr, WNOHANG);
        if (gone != 0)
            g_program = 0;
        if (gone != 0 || NowMs() > deadline) {
            ShowLog(log);
            Fail("no window of " + program + " was mapped");
        }
        display.Wait(deadline);
        if (display.FirstMapMs() != 0) {
            run.cpuMs = CpuMsOf(cpuClock);
            run.faults = FaultsOf(pid);
        }
    }
    run.wallMs = display.FirstMapMs() - start;

    // Windows come and go while the program settles (a second window, a
    // window made again with other flags); closing is asked once that ends.
    const double settleUntil = NowMs() + 5000;
    while (NowMs() < settleUntil && NowMs() - display.LastChangeMs() < 500)
        display.Wait(display.LastChangeMs() + 500);

    // The smallest window first (the navigator, which ends the program), then
    // every window, then the program is ended by force and the run fails.
    std::vector<xcb_window_t> windows = display.MappedBySize();
    if (!windows.empty())
        display.AskToClose(windows.front());
    bool ended = false;
    for (int attempt = 0; attempt < 2 && !ended; ++attempt) {
        int status = 0;
        const double until = NowMs() + 5000;
        while (!ended && NowMs() < until) {
            display.Wait(NowMs() + 10);
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                g_program = 0;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    ShowLog(log);
                    Fail("the program did not end cleanly after it was asked to close");
                }
                ended = true;
            }
        }
        if (!ended)
            for (xcb_window_t w : display.MappedBySize())
                display.AskToClose(w);
    }
    if (!ended) {
        ShowLog(log);
        Fail("the program did not end when its windows were asked to close");
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    g_scratch.clear();
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup <program> [runs]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    if (access(program.c_str(), X_OK) != 0)
        Fail("no program at " + program);

    XServer server = StartXvfb();
    std::vector<double> wall, cpu, faults;
    {
        Display display(server.display);
        for (int i = 0; i < runs; ++i) {
            Run r = StartOnce(display, server.display, program);
            std::fprintf(stderr, "run %2d: first window after %7.1f ms, %7.1f ms processor time, %ld page faults\n",
                         i + 1, r.wallMs, r.cpuMs, r.faults);
            wall.push_back(r.wallMs);
            cpu.push_back(r.cpuMs);
            faults.push_back(static_cast<double>(r.faults));
        }
    }
    if (!EndChild(server.pid, SIGTERM, 5000))
        EndChild(server.pid, SIGKILL, 5000);

    std::printf("startup_ms %.1f\n", *std::min_element(wall.begin(), wall.end()));
    std::printf("startup_median_ms %.1f\n", Median(wall));
    std::printf("startup_cpu_ms %.1f\n", *std::min_element(cpu.begin(), cpu.end()));
    std::printf("startup_cpu_median_ms %.1f\n", Median(cpu));
    std::printf("startup_faults %.0f\n", Median(faults));
    return 0;
}
