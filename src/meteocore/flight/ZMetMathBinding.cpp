// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ZMetMathBinding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <string>

#include "core/StationPaths.h"
#include "core/WorkingLog.h"

TZMetMathLibBinding::TZMetMathLibBinding(std::filesystem::path libraryPath)
    : FLibraryPath(std::move(libraryPath)) {}

TZMetMathLibBinding::~TZMetMathLibBinding() {
  if (FHandle) dlclose(FHandle);
}

bool TZMetMathLibBinding::Initialize() {
  std::lock_guard guard(FLock);
  return InitializeLocked();
}

bool TZMetMathLibBinding::IsBound() {
  std::lock_guard guard(FLock);
  return FHandle != nullptr;
}

bool TZMetMathLibBinding::InitializeLocked() {
  if (FHandle) return true;

  // Code is taken only from a regular file that no one but its owner can
  // change; anything else in the program library folder is left alone.
  struct stat st {};
  if (::stat(FLibraryPath.c_str(), &st) != 0) return false;  // not installed: fall back quietly
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (!FRefusalReported) {
      FRefusalReported = true;
      ZM_ASSERT_MSG("Math library refused (not a regular file, or writable by group or others): " +
                    FLibraryPath.string());
    }
    return false;
  }

  void* handle = dlopen(FLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  void* smooth = dlsym(handle, "SplineSmooth");  // looked up, never called
  void* smoothEx = dlsym(handle, "SplineSmoothEx");
  void* init = dlsym(handle, "InitializeZaldekLib");
  if (!smooth || !smoothEx || !init) {
    dlclose(handle);
    return false;
  }
  FHandle = handle;
  FSplineSmoothEx = reinterpret_cast<TZMetSplineSmoothExProc>(smoothEx);
  try {
    reinterpret_cast<TZMetInitializeZaldekLibProc>(init)();
  } catch (...) {
    ZM_ASSERT_MSG("zmath init error");
  }
  return true;
}

double TZMetMathLibBinding::SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset,
                                           int32_t outOffset, int32_t structStep, double rho,
                                           int32_t count, int32_t ncw) {
  if (count < 0) count = 0;
  TZMetSplineSmoothExProc proc = nullptr;
  {
    std::lock_guard guard(FLock);
    if (InitializeLocked()) proc = FSplineSmoothEx;
  }
  // The library stays loaded while this object lives, so the call runs
  // without the lock.
  if (proc) return proc(dataStart, xOffset, yOffset, outOffset, structStep, rho, count, ncw);

  auto* base = static_cast<uint8_t*>(dataStart);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* rec = base + static_cast<std::ptrdiff_t>(i) * structStep;
    std::memmove(rec + outOffset, rec + yOffset, sizeof(double));
  }
  return 0.0;
}

TZMetMathLibBinding& ZMetMathLib() {
  // Never destroyed: smoothing may still run while static objects go away.
  static auto* binding = new TZMetMathLibBinding(ProgramLibraryDir() / kZMetMathLibFileName);
  return *binding;
}

bool InitializeRadioMathLib() {
  return ZMetMathLib().Initialize();
}

double SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset, int32_t outOffset,
                      int32_t structStep, double rho, int32_t count, int32_t ncw) {
  return ZMetMathLib().SplineSmoothEx(dataStart, xOffset, yOffset, outOffset, structStep, rho,
                                      count, ncw);
}
