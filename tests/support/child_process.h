// Runs this test executable again as a child process, limited to some of its
// tests, so that a test can check what other processes see or do at the same
// time. Waits are bounded: a child that does not end in time is killed.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

struct ChildResult {
    int exitCode = -1;  // -1 when killed or not started
    std::string output;  // standard output and error together
};

// Whom a child runs as where root's rights would hide what a user meets:
// the caller, or "nobody" when the caller is root.
struct User {
    uid_t uid;
    gid_t gid;
};
User Unprivileged();
// In a child after fork(): becomes `user` where the process is root (its
// groups dropped too); false when it cannot.
bool BecomeUser(const User& user);

class ChildProcess {
public:
    // Starts the executable with --gtest_filter=<filter>, disabled tests
    // included; the child inherits the environment.
    explicit ChildProcess(const std::string& filter);
    // The same, run as `user` (see BecomeUser).
    ChildProcess(const std::string& filter, const User& user);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ChildResult Wait(int timeoutSeconds = 120);
    // -1 when not started or already waited for.
    pid_t pid() const { return pid_; }

private:
    void Start(const std::string& filter, const User* user);

    pid_t pid_ = -1;
    std::string outPath_;
};

ChildResult RunSelf(const std::string& filter, int timeoutSeconds = 120);
ChildResult RunSelfAs(const User& user, const std::string& filter, int timeoutSeconds = 120);

}  // namespace testsupport
