#pragma once
// Child processes for the test bed: one-shot commands with their output, and
// long-running children talked to over pipes.
#include <chrono>
#include <expected>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelltest {

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH) to its end and collects both outputs.
// A command still running after `timeout` is killed and reported as an error.
std::expected<CommandResult, std::string> RunCommand(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds timeout);

// A child whose stdin and stdout are pipes to us. Its stderr goes to
// `stderr_path` (appended), or is ours when that is empty.
// Owned by one thread at a time; Kill/Wait are idempotent.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> Spawn(const std::vector<std::string>& argv,
                                                        const std::string& stderr_path = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child still running

  pid_t Pid() const { return pid_; }
  int StdoutFd() const { return stdout_fd_; }
  // Writes all of `data` to the child's stdin; false once the pipe is closed.
  bool Write(const std::string& data);
  void CloseStdin();
  // Waits up to `timeout` for the child to end; its exit status, or nothing.
  std::expected<int, std::string> Wait(std::chrono::milliseconds timeout);
  void Kill();

 private:
  ChildProcess(pid_t pid, int stdin_fd, int stdout_fd) : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd) {}
  void Release();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int status_ = -1;  // set once reaped
};

}  // namespace zelltest
