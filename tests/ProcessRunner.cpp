// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

// The child gets this process's current environment, so variables set through setenv before
// spawning reach it.
extern char** environ;

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& outputFile) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard input is /dev/null, so a program that reads input gets end of file at
  // once.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    // Standard output goes to the file, truncated on each spawn, and standard error is duplicated
    // onto it; with an empty path both are inherited.
    posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  // posix_spawn takes the path as given, with no PATH search; a failure throws, and no child is
  // left behind.
  int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + program.string());
}

// A child never reaped by Wait is killed and reaped here, so no process outlives the object.
ChildProcess::~ChildProcess() {
  if (!result_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

void ChildProcess::Signal(int sig) {
  // Once the child has been reaped its pid may belong to another process, so no signal is sent.
  if (!result_) ::kill(pid_, sig);
}

// A reaped result is kept and returned again; on timeout nullopt comes back and the child keeps
// running.
std::optional<ProcessResult> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (result_) return result_;
  WaitFor(
      [&] {
        int status;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r != pid_) return false;
        ProcessResult res;
        res.exited = WIFEXITED(status);
        // code is the exit status for a normal exit, else the number of the signal that ended the
        // child.
        res.code = res.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        result_ = res;
        return true;
      },
      timeout);
  return result_;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The condition is checked before the deadline, so a zero timeout still checks it once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool FileIsLocked(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A non-blocking exclusive lock fails while another open file description holds one; a lock won
  // here is released at once, and a missing file counts as unlocked.
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!locked) ::flock(fd, LOCK_UN);
  ::close(fd);
  return locked;
}

std::filesystem::path BuiltProgram(const std::string& name) {
  return std::filesystem::path(ZM_TEST_BIN_DIR) / name;
}
