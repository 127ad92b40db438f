// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/FileIdentity.h"
#include "core/tests/TestSupport.h"

namespace fs = std::filesystem;

// NonRegularFileKind gives an empty text for a regular file, including one reached through a
// symlink, and otherwise names the kind; links are followed, so a dangling link reads as "no such
// file".
TEST(FileIdentity, KindIsNamedWithoutOpening) {
  TempStationRoot root;
  const fs::path dir = root.path();
  WriteFileBytes(dir / "file", "x");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "pipe", dir / "pipelink");
  fs::create_symlink(dir / "gone", dir / "dangling");
  // A bound socket leaves its name in the folder.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (dir / "sock").string();
  // sun_path has a fixed size, so a long temporary path is rejected here before strcpy copies it.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  // Binding is what creates the "sock" entry that the case list below looks up.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  const struct {
    fs::path path;
    const char* kind;
  } cases[] = {
      {dir / "file", ""},
      {dir / "link", ""},
      {dir / "missing", "no such file"},
      {dir / "dangling", "no such file"},
      {dir / "folder", "a folder"},
      {dir / "pipe", "a named pipe"},
      {dir / "pipelink", "a named pipe"},
      {"/dev/null", "a character device"},
      {dir / "sock", "a socket"},
      {dir / "file" / "below", "Not a directory"},
  };
  // The "file/below" case goes through a regular file, and the kind text is then the system's
  // error text "Not a directory".
  for (const auto& c : cases) EXPECT_EQ(NonRegularFileKind(c.path), c.kind) << c.path;
  ::close(sock);
}

// A hard link and a symlink both count as the same file, and ".." is resolved; when neither path
// exists, the two are compared by their names.
TEST(FileIdentity, SameFileByInodeOrByName) {
  TempStationRoot root;
  const fs::path dir = root.path();
  WriteFileBytes(dir / "a", "1");
  WriteFileBytes(dir / "b", "1");
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "a", dir / "soft");
  fs::create_directory(dir / "sub");

  const struct {
    fs::path x, y;
    bool same;
  } cases[] = {
      {dir / "a", dir / "a", true},
      {dir / "a", dir / "sub" / ".." / "a", true},
      {dir / "a", dir / "hard", true},
      {dir / "a", dir / "soft", true},
      {dir / "a", dir / "b", false},
      {dir / "a", dir / "a.txt", false},
      {dir / "new", dir / "sub" / ".." / "new", true},  // neither exists yet
      {dir / "new", dir / "other", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.x, c.y), c.same) << c.x << " " << c.y;
}
