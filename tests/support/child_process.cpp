/*
 * Reruns this test binary through /proc/self/exe with a gtest filter, sending its output and
 * errors to a fresh temporary file. Start spawns the child, or forks first when the child must
 * switch user. Wait polls until the child ends or a deadline passes, then returns its exit code
 * with the file's bytes. The destructor kills a child that was never waited for and deletes the
 * file.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testsupport {

User Unprivileged()
{
    if (geteuid() != 0)
        return {geteuid(), getegid()};
    const struct passwd* nobody = getpwnam("nobody");
    return nobody ? User{nobody->pw_uid, nobody->pw_gid} : User{65534, 65534};
}

bool BecomeUser(const User& user)
{
    // The order is groups, then gid, then uid: once setuid drops root, the other two calls would
    // be refused. A caller that is not root succeeds without any change.
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0);
}

ChildProcess::ChildProcess(const std::string& filter) { Start(filter, nullptr); }

ChildProcess::ChildProcess(const std::string& filter, const User& user) { Start(filter, &user); }

void ChildProcess::Start(const std::string& filter, const User* user)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvane-child-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    // Without the file, pid_ stays -1, so Wait returns exit code -1 and empty output.
    if (fd < 0)
        return;
    outPath_ = name.data();
    std::string filterArg = "--gtest_filter=" + filter;
    char exe[] = "/proc/self/exe";
    // Lets the filter pick tests marked disabled, which a normal run skips.
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe, disabled, filterArg.data(), nullptr};
    if (user) {
        // Another user is taken on between fork and exec, which posix_spawn
        // has no step for.
        pid_ = fork();
        if (pid_ == 0) {
            // _exit skips the parent's atexit handlers and the stdio buffers copied into the
            // child. Exit code 126 marks a failed setup, and 127 a failed exec.
            if (dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || !BecomeUser(*user))
                _exit(126);
            execv(exe, argv);
            _exit(127);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        if (posix_spawn(&pid_, exe, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    close(fd);
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!outPath_.empty())
        std::remove(outPath_.c_str());
}

ChildResult ChildProcess::Wait(int timeoutSeconds)
{
    ChildResult r;
    if (pid_ <= 0)
        return r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    pid_t done = 0;
    // Polls every 10 ms, since waitpid returns 0 while the child runs; a 5 s timeout allows about
    // 500 polls.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        r.output = "(killed after " + std::to_string(timeoutSeconds) + " s)\n";
    } else if (done == pid_ && WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
    }
    // Marks the child as reaped, so the destructor sends no kill.
    pid_ = -1;
    r.output += ReadFileBytes(outPath_);
    return r;
}

ChildResult RunSelf(const std::string& filter, int timeoutSeconds)
{
    ChildProcess child(filter);
    return child.Wait(timeoutSeconds);
}

ChildResult RunSelfAs(const User& user, const std::string& filter, int timeoutSeconds)
{
    ChildProcess child(filter, user);
    return child.Wait(timeoutSeconds);
}

}  // namespace testsupport
