// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Associates the station's two file types with ZaldekMeteo for the current
// user, the freedesktop way, so that opening such a file in a file manager
// starts the program with the file as its first parameter:
//   - a shared-mime-info package per type in $XDG_DATA_HOME/mime/packages
//     (".zmdf" is also recognised by its leading bytes "ZMDF"), then
//     update-mime-database;
//   - the launcher $XDG_DATA_HOME/applications/ZaldekMeteo.desktop that
//     handles both types, then update-desktop-database when installed;
//   - "xdg-mime default ZaldekMeteo.desktop TYPE" in $XDG_CONFIG_HOME.
// Nothing is run through a shell: the tools get argument lists.
// Qt-free. Not thread-safe: one registration at a time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Runs a program found in PATH with args (args[0] is the program's name)
// and the environment env ("NAME=value" entries), stdin from /dev/null.
// Returns its exit status, or -1 when it could not be started or was killed;
// output receives what it wrote to stdout and stderr.
using TToolRunner = std::function<int(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env, std::string* output)>;

// The runner used by default: posix_spawnp and waitpid.
int SpawnToolAndWait(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     std::string* output);

// Where and for which program the types are registered.
struct TFileTypeRegistrationEnv {
  std::string programPath;  // absolute path of the program the files open in
  std::string stationRoot;  // given to the program as "-root"; empty: none
  std::string dataHome;     // $XDG_DATA_HOME (default ~/.local/share)
  std::string configHome;   // $XDG_CONFIG_HOME (default ~/.config)
  TToolRunner run = SpawnToolAndWait;
};

// The running program, its station folder (only when it is not the
// program's own folder) and the current user's folders from $XDG_DATA_HOME,
// $XDG_CONFIG_HOME and $HOME (or the password database). A folder that
// cannot be found stays empty, and registering then fails.
TFileTypeRegistrationEnv FileTypeRegistrationEnvFromProcess();

// One registered file type.
struct TRegisteredFileTypeInfo {
  std::string ext;       // without the point, e.g. "zmdf"
  std::string typeName;  // shown by file managers
  int iconIndex = 0;     // no icon is installed: the program ships none
  std::string magic;     // leading bytes that identify the type; may be empty
};

// The two types: "zmdf" (flight data, magic "ZMDF") and "zmsl" (recording).
const TRegisteredFileTypeInfo& ZmdfFileTypeInfo();
const TRegisteredFileTypeInfo& ZmslFileTypeInfo();

// The MIME type registered for an extension: "application/x-zmeteo-" + ext.
std::string FileTypeMimeType(std::string_view ext);
// Name of the launcher file and of a type's MIME package file.
inline constexpr std::string_view kDesktopFileName = "ZaldekMeteo.desktop";
std::string FileTypeMimePackageName(std::string_view ext);

// Texts written by a registration, exposed for the tests.
std::string FileTypeMimePackageText(const TRegisteredFileTypeInfo& type);
// False when a path cannot be written in a launcher (control characters).
bool FileTypeDesktopEntryText(const TFileTypeRegistrationEnv& env, std::string* text,
                              std::string* error = nullptr);
// One argument of a launcher's Exec line: quoted when it holds a character
// the launcher treats specially, "%" doubled. Not yet escaped as a value.
std::string DesktopExecArgument(std::string_view arg);

// Checks whether the type is associated with env's program: its MIME
// package and the launcher hold exactly the expected texts, the MIME
// database knows the type and the user's default application for it is the
// launcher. If so, returns true without writing anything. Otherwise, with
// DoRegister false returns false; with DoRegister true writes the package
// and the launcher, rebuilds the databases, sets the default and returns
// whether the type is now associated. A failure is reported as
// "Work::Extension register error: " + ext, its reason logged and, when
// error is given, stored there.
bool RegisteredFileType(const TFileTypeRegistrationEnv& env, const TRegisteredFileTypeInfo& type,
                        bool DoRegister, std::string* error = nullptr);

// The same for the running program (FileTypeRegistrationEnvFromProcess);
// the magic of a known extension is added.
bool RegisteredFileType(const std::string& ext, const std::string& filetypename, int iconindex,
                        bool DoRegister);
bool RegisteredFileTypeZMDF(bool DoRegister);
bool RegisteredFileTypeZMSL(bool DoRegister);
// True when both are associated; "zmsl" is not tried when "zmdf" failed.
bool RegisteredFileTypeAll(bool DoRegister);
bool RegisteredFileTypeAll(const TFileTypeRegistrationEnv& env, bool DoRegister,
                           std::string* error = nullptr);
