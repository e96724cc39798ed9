// mirn-find started without a shell, bounded in time, optionally in another folder, with given
// standard input or as another user; its exit status and what it wrote.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/RunInChild.h"

namespace mirn::test {

// Set as needed: FindOptions().Cwd(dir).In("bytes").
struct FindOptions {
    std::string cwd;                 // "": this process's
    std::string in;                  // standard input
    std::optional<uid_t> uid;        // through setpriv when that is another user
    int seconds = 60;                // killed when it has not ended by then
    std::string stdoutAppendsTo;     // a file standard output appends to (as `>>` would have it)
    int closed = 0;                  // descriptors 0, 1, 2 started closed: bits 1, 2, 4
    std::vector<std::pair<int, rlim_t>> limits;  // setrlimit before the start, soft and hard

    FindOptions& Cwd(std::string dir) { cwd = std::move(dir); return *this; }
    FindOptions& In(std::string bytes) { in = std::move(bytes); return *this; }
    FindOptions& As(std::optional<uid_t> user) { uid = user; return *this; }
    FindOptions& Within(int s) { seconds = s; return *this; }
    FindOptions& Closed(int bits) { closed = bits; return *this; }
    FindOptions& Limit(int resource, rlim_t value) {
        limits.emplace_back(resource, value);
        return *this;
    }
    FindOptions& StdoutAppendsTo(std::string path) {
        stdoutAppendsTo = std::move(path);
        return *this;
    }
};

struct FindRun {
    int code = -1;  // exit code, 128 + N when killed by signal N; -1: did not start or end in time
    std::string out, err;
};

namespace find_detail {

// A temporary file no name leads to; standard input, output and error are regular files, as
// they are when a shell redirects them.
class Unnamed {
public:
    Unnamed() {
        std::string name = (std::filesystem::temp_directory_path() / "mirn-io-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(name.c_str());
    }
    ~Unnamed() {
        if (fd_ >= 0) ::close(fd_);
    }
    Unnamed(const Unnamed&) = delete;
    Unnamed& operator=(const Unnamed&) = delete;

    int fd() const { return fd_; }
    bool Hold(const std::string& bytes) const {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) return false;
            if (n > 0) done += size_t(n);
        }
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    std::string Contents() const {
        std::string all;
        char buf[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return all;
            all.append(buf, size_t(n));
            at += n;
        }
    }

private:
    int fd_ = -1;
};

}  // namespace find_detail

inline FindRun RunMirnFind(const std::vector<std::string>& args, const FindOptions& o = {}) {
    std::vector<std::string> words;
    if (o.uid && *o.uid != ::geteuid()) {
        const std::string id = std::to_string(*o.uid);
        words = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    words.push_back(MIRN_FIND);
    words.insert(words.end(), args.begin(), args.end());
    // Made before the fork: the child only arranges its descriptors and starts the program.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    FindRun r;
    const find_detail::Unnamed in, out, err;
    if (in.fd() < 0 || out.fd() < 0 || err.fd() < 0 || !in.Hold(o.in)) {
        r.err = "no temporary file for standard input, output or error";
        return r;
    }
    int stdoutFd = out.fd();
    if (!o.stdoutAppendsTo.empty()) {
        stdoutFd = ::open(o.stdoutAppendsTo.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (stdoutFd < 0) {
            r.err = o.stdoutAppendsTo + ": " + std::strerror(errno);
            return r;
        }
    }
    const ChildRun run = RunInChild([&]() -> std::string {
        if (::dup2(in.fd(), 0) < 0 || ::dup2(stdoutFd, 1) < 0 || ::dup2(err.fd(), 2) < 0)
            return "dup2 failed";
        if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) return "cannot enter " + o.cwd;
        for (const auto& [resource, value] : o.limits) {
            const struct rlimit l = {value, value};
            if (::setrlimit(resource, &l) != 0) return "setrlimit failed";
        }
        for (int fd = 0; fd <= 2; ++fd)
            if (o.closed & (1 << fd)) ::close(fd);
        ::execvp(argv[0], argv.data());
        return std::string("cannot start ") + argv[0];
    }, o.seconds);
    if (stdoutFd != out.fd()) ::close(stdoutFd);
    r.out = out.Contents();
    r.err = err.Contents();
    // No pipe or fork, no exec, or no end in time: the code stays -1.
    if (!run.said.empty() || run.timedOut || (run.status == 0 && !run.why.empty()))
        r.err += run.why;
    else if (WIFSIGNALED(run.status))
        r.code = 128 + WTERMSIG(run.status);
    else
        r.code = WEXITSTATUS(run.status);
    return r;
}

}  // namespace mirn::test
