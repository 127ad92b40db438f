// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated serial device's end of a pseudo-terminal: the master side,
// with the slave reachable through a link at a chosen path (what the
// station is told to open as its port). Unplugging closes the master, so
// the station sees a hang-up, and removes the link, as a USB adapter's node
// vanishes; replugging makes a new terminal behind the same link.
//
// Not thread-safe: one thread uses it (the simulator's own).

#include <filesystem>
#include <string>

class TPtyLink {
 public:
  // Makes the terminal and the link (replacing a link already there, never
  // another kind of file). Throws std::runtime_error when it cannot.
  explicit TPtyLink(std::filesystem::path link);
  // Closes the terminal and removes the link if it still is ours.
  ~TPtyLink();
  TPtyLink(const TPtyLink&) = delete;
  TPtyLink& operator=(const TPtyLink&) = delete;

  const std::filesystem::path& link() const { return link_; }
  const std::string& slavePath() const { return slave_; }
  int master() const { return master_; }
  bool plugged() const { return master_ >= 0; }

  void Unplug();
  // A new terminal behind the link; false (and unplugged) when it fails.
  bool Replug();

 private:
  void Open();
  void RemoveLinkIfOurs();

  std::filesystem::path link_;
  std::string slave_;
  int master_ = -1;
  // The simulator keeps the slave open itself: its settings stay raw, and
  // the master reads no end of line while the station closes and reopens.
  int keeper_ = -1;
};
