// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starts a program of the build as a child process and waits for it, for the
// tests that check whole programs (exit codes, signals, files left behind).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
  bool exited = false;  // ended through exit(); false: killed by a signal
  int code = -1;        // exit status (low 8 bits) or the signal number
};

class ChildProcess {
 public:
  // Starts program with args; stdout and stderr go to outputFile when given.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& outputFile = {});
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // Waits for the end, at most timeout; nullopt when it is still running.
  std::optional<ProcessResult> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<ProcessResult> result_;
};

// Polls condition every 10 ms until it holds or timeout passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// True while some process holds an flock() on the file.
bool FileIsLocked(const std::filesystem::path& file);

// Path of a program in the build's bin folder.
std::filesystem::path BuiltProgram(const std::string& name);
