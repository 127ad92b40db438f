// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Binding to the smoothing-spline library ZMetMathLib.so, which smooths the
// sonde track. The library is loaded only by absolute path from the
// program library folder (the program's own folder, or the installed
// library folder: StationPaths.h; never through the library search path)
// and only when the file is a regular file that neither group nor others
// may write.
// Binding is lazy and retried on every call until it succeeds; without the
// library, smoothing copies the unsmoothed values, so the track equals the
// received one.

#include <cstdint>
#include <filesystem>
#include <mutex>

// Entry points of the library (C calling convention).
extern "C" {
// Smooths one Double per record of an array: record i starts at
// dataStart + i × structStep, its abscissa lies at xOffset, its value at
// yOffset, and the smoothed value is written at outOffset. The result is
// not used.
typedef double (*TZMetSplineSmoothExProc)(void* dataStart, int32_t xOffset, int32_t yOffset,
                                          int32_t outOffset, int32_t structStep, double rho,
                                          int32_t count, int32_t ncw);
typedef void (*TZMetInitializeZaldekLibProc)();
}

// File name of the library in the program library folder.
inline constexpr const char* kZMetMathLibFileName = "ZMetMathLib.so";

// One binding to one library file. Thread-safe.
class TZMetMathLibBinding {
 public:
  explicit TZMetMathLibBinding(std::filesystem::path libraryPath);
  virtual ~TZMetMathLibBinding();  // releases the library
  TZMetMathLibBinding(const TZMetMathLibBinding&) = delete;
  TZMetMathLibBinding& operator=(const TZMetMathLibBinding&) = delete;

  // Loads the library and looks up "SplineSmooth", "SplineSmoothEx" and
  // "InitializeZaldekLib"; when one is missing the library is released and
  // the answer is false (the next call tries again). Once bound, calls
  // "InitializeZaldekLib" once; an exception there is reported as
  // "zmath init error" and the binding still counts as made. Returns true
  // when bound.
  bool Initialize();
  bool IsBound();

  // Smooths through the library when it can be bound, else copies the 8
  // bytes at yOffset of each record to outOffset and returns 0. A negative
  // count counts as 0.
  double SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset, int32_t outOffset,
                        int32_t structStep, double rho, int32_t count, int32_t ncw);

  const std::filesystem::path& LibraryPath() const { return FLibraryPath; }

 private:
  bool InitializeLocked();

  std::mutex FLock;
  const std::filesystem::path FLibraryPath;
  void* FHandle = nullptr;
  TZMetSplineSmoothExProc FSplineSmoothEx = nullptr;
  bool FRefusalReported = false;
};

// The process-wide binding to <program library folder>/ZMetMathLib.so.
TZMetMathLibBinding& ZMetMathLib();

// Binds the process-wide library; true when bound. Start-up calls it once.
bool InitializeRadioMathLib();

// Smoothing through the process-wide binding (see TZMetMathLibBinding).
double SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset, int32_t outOffset,
                      int32_t structStep, double rho, int32_t count, int32_t ncw);
