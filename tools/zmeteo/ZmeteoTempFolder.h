// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private temporary station folders ("zmeteo-XXXXXX" in the temporary
// folder, mode 0700) that never outlive their run: removed at the end of
// the run, by a stop signal (SIGINT, SIGTERM, SIGHUP) before the program
// ends by it, and, when the run was killed outright, by the next run. Each
// folder holds an "owner.lock" file that its run keeps locked (flock): a
// folder whose lock is free belongs to no running zmeteo.

#include <filesystem>

// Removes the folders of earlier runs that ended without cleaning up, then
// creates a new one and registers it for removal on a stop signal. The
// first call blocks the stop signals in the calling thread (and so in every
// thread started after it) and starts the thread that takes them: call it
// from the main thread before other threads exist. Empty on failure.
std::filesystem::path CreateTempStationFolder();

// Removes a folder made by CreateTempStationFolder and forgets it.
void RemoveTempStationFolder(const std::filesystem::path& folder);

// The folders of ended runs (free lock) under parent that belong to this
// user; removes them and returns how many were removed. Folders without
// "owner.lock" and those whose lock is held are left alone.
int RemoveStaleTempStationFolders(const std::filesystem::path& parent);
