/*
 * Starts programs with posix_spawnp and hands their output and exit status to the caller.
 * RunCommand does it in one call: it spawns, drains both output pipes until they end or the
 * deadline passes, then reaps the process. ChildProcess keeps a child across calls, with pid_ as
 * its state: a real id until Wait or Kill reaps the child, then -1, after which status_ holds the
 * answer. Release, shared by the destructor and move assignment, kills before it closes the
 * descriptors.
 */
#include "support/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <utility>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zelltest {
namespace {

using Clock = std::chrono::steady_clock;

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The pointers borrow the strings' own buffers, so `argv` must stay alive and unchanged until the
// spawn returns. The closing null marks the end of the list for posix_spawnp.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Folds both kinds of ending into one number, as shells do: exit(3) gives 3, and death by SIGKILL
// (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Closes a descriptor it owns on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // Leaves -1 behind, so the destructor does not close a descriptor that has been closed or handed
  // on.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

std::expected<CommandResult, std::string> RunCommand(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds timeout) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes on 1
  // and 2 lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(Errno("pipe"));
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(Errno("pipe"));
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, so the message is built from rc and not from errno.
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
  // While we hold a write end ourselves, read can never report end of file, and the loop below
  // would run until the deadline.
  close(out_w.release());
  close(err_w.release());

  CommandResult result;
  const auto deadline = Clock::now() + timeout;
  // Both pipes are polled together: reading one to its end first could leave the child blocked on
  // the other once that is full.
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    // Counted anew each round, so steady output cannot stretch the timeout. The cast drops
    // fractions: 0.9 ms left becomes 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors and clears their revents, so a finished pipe keeps its
        // slot and the other one its index into `sinks`.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // The kill has to come first, since the waitpid below blocks until the process has ended.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return std::unexpected(argv[0] + " did not finish in " + std::to_string(timeout.count()) +
                           " ms; its errors so far:\n" + result.err);
  }
  result.status = DecodeStatus(status);
  return result;
}

std::expected<ChildProcess, std::string> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                             const std::string& stderr_path) {
  // A socket rather than a pipe for stdin: writes with MSG_NOSIGNAL cannot
  // raise SIGPIPE in the test when the child has died.
  int in_pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return std::unexpected(Errno("socketpair"));
  Fd in_ours{in_pair[0]}, in_theirs{in_pair[1]};
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(Errno("pipe"));
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_theirs.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  // Without this action the child simply inherits our descriptor 2.
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
  // Our two ends pass to the new object; the child's ends close with their Fd on return, so stdout
  // can reach end of file once the child's side is closed.
  return ChildProcess(pid, in_ours.release(), out_r.release());
}

// The source is left with pid_ and descriptors of -1, so its destructor neither kills the child
// nor closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must be killed and reaped before its pid is overwritten, or nothing
    // could reap it later.
    Release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  Kill();
  if (stdin_fd_ >= 0) close(std::exchange(stdin_fd_, -1));
  if (stdout_fd_ >= 0) close(std::exchange(stdout_fd_, -1));
}

bool ChildProcess::Write(const std::string& data) {
  size_t done = 0;
  // send may take only part of the data, so the loop goes on from `done`. Empty data sends nothing
  // and just tells whether stdin is still open.
  while (stdin_fd_ >= 0 && done < data.size()) {
    ssize_t n = send(stdin_fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return stdin_fd_ >= 0;
}

void ChildProcess::CloseStdin() {
  if (stdin_fd_ >= 0) close(std::exchange(stdin_fd_, -1));
}

std::expected<int, std::string> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. This check precedes the deadline test, so even a
    // zero timeout notices a child that has already ended.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = DecodeStatus(status);
      pid_ = -1;
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::unexpected(Errno("waitpid"));
    if (Clock::now() >= deadline) return std::unexpected("child " + std::to_string(pid_) + " still running");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so this wait has no timeout. A child that had exited before the
  // signal still yields its own exit status here.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = DecodeStatus(status);
  pid_ = -1;
}

}  // namespace zelltest
