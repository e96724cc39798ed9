// A test body run in a child process: bounded in time, optionally as another user, with what
// it said, how it ended and how much memory it took.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace mirn::test {

struct ChildRun {
    std::string said;        // what the body returned
    int status = 0;          // as waitpid gives it
    bool timedOut = false;   // killed at the time bound
    long peakKiB = 0;        // peak resident memory of the child or what it waited for; it
                             // counts from what this process held when it forked
    std::string why;         // "" when the body said "" and the child ended well
};

// Runs `body` in a child process and waits at most `seconds`; a hang is killed and reported.
// With `uid` the child becomes that user first (root can be anyone; others only themselves).
// The body returns "" when all went as expected, else what went wrong.
inline ChildRun RunInChild(const std::function<std::string()>& body, int seconds = 60,
                           std::optional<uid_t> uid = std::nullopt) {
    ChildRun r;
    int pipefd[2];
    // Close-on-exec: a program the body starts must not hold the pipe open past the body.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        r.why = "pipe failed";
        return r;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        r.why = "fork failed";
        return r;
    }
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string said;
        if (uid && *uid != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(*uid, *uid, *uid) != 0 ||
             ::setresuid(*uid, *uid, *uid) != 0))
            said = "cannot become " + std::to_string(*uid);
        else
            said = body();
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(pipefd[1], said.data() + done, said.size() - done);
            if (n < 0 && errno != EINTR) _exit(3);
            if (n > 0) done += size_t(n);
        }
        // _exit: no exit handlers, no leak check of what the fork copied from the parent.
        _exit(said.empty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    int fd = pipefd[0];
    struct rusage ru {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Read while waiting, so that a long answer cannot fill the pipe and stall the child.
    for (;;) {
        pollfd p{fd, POLLIN, 0};  // once fd is -1, poll only waits
        if (::poll(&p, 1, 10) > 0 && fd >= 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                r.said.append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
        if (::wait4(pid, &r.status, WNOHANG, &ru) == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &r.status, 0, &ru);
            r.timedOut = true;
            break;
        }
    }
    if (fd >= 0) {
        // What is left; a process the body forked may still hold the pipe, so no waiting.
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t n; !r.timedOut && (n = ::read(fd, buf, sizeof buf)) > 0;)
            r.said.append(buf, size_t(n));
        ::close(fd);
    }
    r.peakKiB = ru.ru_maxrss;
    if (r.timedOut)
        r.why = "did not finish within " + std::to_string(seconds) + " s";
    else if (WIFSIGNALED(r.status))
        r.why = "killed by signal " + std::to_string(WTERMSIG(r.status));
    else if (WEXITSTATUS(r.status) != 0 && r.said.empty())
        r.why = "exit " + std::to_string(WEXITSTATUS(r.status));
    else
        r.why = r.said;
    return r;
}

}  // namespace mirn::test
