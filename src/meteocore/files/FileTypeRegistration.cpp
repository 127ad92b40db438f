// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileTypeRegistration.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileTypeTemplates.inc"
#include "core/SafeFileWriter.h"
#include "core/StationPaths.h"
#include "core/TextTrim.h"
#include "core/WorkingLog.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out of a scope.
struct TFd {
  // -1 means nothing to close; SpawnToolAndWait closes its write end itself and then sets it to
  // -1, so the destructor does not close that number a second time.
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// found separates a missing file from an empty one; IsAssociated needs this because a missing file
// reads as "" and would otherwise match an empty expected text.
std::string ReadWholeFile(const fs::path& file, bool* found) {
  std::ifstream in(file, std::ios::binary);
  *found = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes after the inserted value, so a value that contains the field is not replaced
// again: "{{X}}" replaced by "a{{X}}" yields "a{{X}}" and the loop ends.
void ReplaceAll(std::string& text, std::string_view field, std::string_view value) {
  for (size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

// The five characters special in XML text and attribute values, as the package template puts the
// values into attributes.
std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Bytes are taken unsigned, so UTF-8 bytes of 0x80 and above pass; only C0 controls and DEL are
// caught.
bool HasControlCharacter(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// A value of a launcher file: only the backslash needs escaping once control
// characters are kept out.
std::string DesktopStringValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Each backslash is doubled: a\b becomes a\\b.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The first application of the user's [Default Applications] entry for
// mimeType, read the way xdg-mime reads it; empty when there is none.
std::string DefaultApplicationFor(const fs::path& mimeappsList, std::string_view mimeType) {
  std::ifstream in(mimeappsList);
  bool inDefaults = false;
  for (std::string line; std::getline(in, line);) {
    std::string t(Trim(line));
    // Any section header switches the search on or off, so keys from other sections such as [Added
    // Associations] are skipped.
    if (!t.empty() && t.front() == '[') {
      inDefaults = t == "[Default Applications]";
      continue;
    }
    if (!inDefaults) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || Trim(std::string_view(t).substr(0, eq)) != mimeType) continue;
    std::string value(Trim(std::string_view(t).substr(eq + 1)));
    // Only the first entry of the list is returned: "ZaldekMeteo.desktop;other.desktop;" gives
    // "ZaldekMeteo.desktop". A file that cannot be read gives no lines and so an empty result.
    return value.substr(0, value.find(';'));
  }
  return {};
}

// True when the MIME database under dataHome lists mimeType (the "types"
// file that update-mime-database writes).
bool MimeDatabaseKnows(const fs::path& dataHome, std::string_view mimeType) {
  // A missing "types" file reads as no lines, so the type counts as unknown.
  std::ifstream in(dataHome / "mime" / "types");
  for (std::string line; std::getline(in, line);) {
    if (Trim(line) == mimeType) return true;
  }
  return false;
}

bool ValidExtension(std::string_view ext) {
  // The extension is later used unescaped in the MIME type and the package file name, so only 1 to
  // 16 lowercase ASCII letters and digits pass: "zmdf" is accepted, "ZMDF" and "tar.gz" are not.
  if (ext.empty() || ext.size() > 16) return false;
  for (char c : ext) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The environment the tools run with: ours, with the user folders the
// registration works in.
std::vector<std::string> ToolEnvironment(const TFileTypeRegistrationEnv& env) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    // Existing XDG values are dropped so that the two pushed below are the only entries of those
    // names the tool sees.
    if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CONFIG_HOME=")) continue;
    out.emplace_back(v);
  }
  out.push_back("XDG_DATA_HOME=" + env.dataHome);
  out.push_back("XDG_CONFIG_HOME=" + env.configHome);
  return out;
}

std::string ToolFailure(const std::vector<std::string>& args, int status,
                        const std::string& output) {
  std::string what = args.empty() ? std::string("tool") : args[0];
  // A negative status follows the runner's rule: not started, or not ended by exit.
  std::string text = status < 0 ? what + " could not be run or did not end normally"
                                : what + " failed with exit status " + std::to_string(status);
  std::string out(Trim(output));
  if (!out.empty()) text += ": " + out;
  return text;
}

// Holds references to env and type, which must outlive it. Prepare must succeed before
// IsAssociated or Register, since those use the paths and texts it fills in.
class TRegistration {
 public:
  TRegistration(const TFileTypeRegistrationEnv& env, const TRegisteredFileTypeInfo& type)
      : env_(env), type_(type), mimeType_(FileTypeMimeType(type.ext)) {}

  // The expected texts; false (with error_) when they cannot be made.
  bool Prepare() {
    if (!ValidExtension(type_.ext)) return Fail("invalid extension \"" + type_.ext + "\"");
    if (HasControlCharacter(type_.typeName) || HasControlCharacter(type_.magic)) {
      return Fail("type name or magic holds control characters");
    }
    if (env_.dataHome.empty() || env_.configHome.empty()) {
      return Fail("the user's data and configuration folders are unknown (no HOME)");
    }
    // The tools get these folders as XDG variables, which are ignored when relative, so only
    // absolute paths are accepted.
    if (!fs::path(env_.dataHome).is_absolute() || !fs::path(env_.configHome).is_absolute()) {
      return Fail("the user's data and configuration folders must be absolute paths");
    }
    packageFile_ =
        fs::path(env_.dataHome) / "mime" / "packages" / FileTypeMimePackageName(type_.ext);
    desktopFile_ = fs::path(env_.dataHome) / "applications" / std::string(kDesktopFileName);
    mimeappsList_ = fs::path(env_.configHome) / "mimeapps.list";
    packageText_ = FileTypeMimePackageText(type_);
    std::string why;
    if (!FileTypeDesktopEntryText(env_, &desktopText_, &why)) return Fail(why);
    return true;
  }

  // Package, database, launcher and default, in that order; stops at the
  // first that differs.
  bool IsAssociated() const {
    bool found = false;
    // Exact text comparison: any change in the template, the program path or the station root
    // makes the type count as not associated, so it is written again.
    if (ReadWholeFile(packageFile_, &found) != packageText_ || !found) return false;
    if (!MimeDatabaseKnows(env_.dataHome, mimeType_)) return false;
    if (ReadWholeFile(desktopFile_, &found) != desktopText_ || !found) return false;
    return DefaultApplicationFor(mimeappsList_, mimeType_) == kDesktopFileName;
  }

  bool Register() {
    // The package must be on disk before update-mime-database, which builds the database from the
    // packages folder.
    if (!WriteText(packageFile_, packageText_)) return false;
    if (!Run({"update-mime-database", (fs::path(env_.dataHome) / "mime").string()})) return false;
    if (!WriteText(desktopFile_, desktopText_)) return false;
    // The launcher cache feeds "Open with" lists; the association itself is
    // the default set below, so a missing or failing tool is only noted.
    std::string out;
    std::vector<std::string> args{"update-desktop-database", desktopFile_.parent_path().string()};
    // A missing runner gives -1 here, which is only logged, unlike in Run.
    if (int st = env_.run ? env_.run(args, ToolEnvironment(env_), &out) : -1; st != 0) {
      LogMsg("Work::File type registration: " + ToolFailure(args, st, out));
    }
    if (!Run({"xdg-mime", "default", std::string(kDesktopFileName), mimeType_})) return false;
    // Re-checking everything confirms that xdg-mime wrote the default to the mimeapps.list that
    // IsAssociated reads.
    if (!IsAssociated()) {
      return Fail("the association of " + mimeType_ + " is not in place after registering (" +
                  mimeappsList_.string() + ")");
    }
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool WriteText(const fs::path& file, const std::string& text) {
    std::error_code ec;
    // create_directories reports no error for folders that already exist.
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Fail("cannot create " + file.parent_path().string() + ": " + ec.message());
    std::string why;
    if (!WriteFileSafely(file.string(), text, &why)) {
      return Fail("cannot write " + file.string() + ": " + why);
    }
    return true;
  }

  bool Run(const std::vector<std::string>& args) {
    std::string out;
    // With no runner, -1 gives the "could not be run" reason.
    int st = env_.run ? env_.run(args, ToolEnvironment(env_), &out) : -1;
    if (st != 0) return Fail(ToolFailure(args, st, out));
    return true;
  }

  const TFileTypeRegistrationEnv& env_;
  const TRegisteredFileTypeInfo& type_;
  std::string mimeType_;
  fs::path packageFile_, desktopFile_, mimeappsList_;
  std::string packageText_, desktopText_;
  std::string error_;
};

// Only the two built-in extensions match; any other extension gives nullptr.
const TRegisteredFileTypeInfo* KnownType(std::string_view ext) {
  for (const auto* t : {&ZmdfFileTypeInfo(), &ZmslFileTypeInfo()}) {
    if (t->ext == ext) return t;
  }
  return nullptr;
}

}  // namespace

int SpawnToolAndWait(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     std::string* output) {
  if (output) output->clear();
  if (args.empty()) return -1;
  int pipeFds[2];
  // Both ends are close-on-exec, so the child keeps only the copies made on 1 and 2. The read loop
  // reaches end of file only when every write end is closed.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  TFd readEnd{pipeFds[0]};
  TFd writeEnd{pipeFds[1]};

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With stdin on /dev/null, a tool that asks for input reads end of file instead of waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, writeEnd.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, writeEnd.fd, 2);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(writeEnd.fd);
  writeEnd.fd = -1;
  if (rc != 0) {
    // posix_spawnp returns its error number instead of setting errno.
    if (output) *output = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
    return -1;
  }

  char buf[4096];
  for (;;) {
    ssize_t n = ::read(readEnd.fd, buf, sizeof buf);
    if (n > 0) {
      // Keep the first 64 KiB: enough for any message worth logging.
      if (output && output->size() < 65536) output->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  int status = 0;
  // waitpid is retried after a signal interrupts it; any other failure gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A tool ended by a signal gives -1, the same as one that could not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TFileTypeRegistrationEnv FileTypeRegistrationEnvFromProcess() {
  TFileTypeRegistrationEnv env;
  std::error_code ec;
  // On failure programPath stays empty, and FileTypeDesktopEntryText then refuses.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) env.programPath = exe.string();
  // The launcher names the station folder only when the program would not
  // find it by itself (its own folder).
  const fs::path root = GetStationRoot();
  std::error_code ec1, ec2;
  // When the program's own path is unknown, the root is always written. Otherwise both paths are
  // compared after weakly_canonical, so links and "." parts do not count as a difference.
  if (ec || fs::weakly_canonical(root, ec1) != fs::weakly_canonical(exe.parent_path(), ec2)) {
    env.stationRoot = root.string();
  }

  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  // Relative values of the XDG variables are to be ignored.
  auto userDir = [&](const char* var, const char* underHome) -> std::string {
    // An absolute XDG value wins. Otherwise the default is taken under home, and with no home the
    // folder stays empty, which Prepare rejects.
    if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return v;
    if (home.empty()) return {};
    return (fs::path(home) / underHome).string();
  };
  env.dataHome = userDir("XDG_DATA_HOME", ".local/share");
  env.configHome = userDir("XDG_CONFIG_HOME", ".config");
  return env;
}

const TRegisteredFileTypeInfo& ZmdfFileTypeInfo() {
  // Only this type carries a magic; the empty magic of zmsl leaves the magic block out of its
  // package.
  static const TRegisteredFileTypeInfo t{"zmdf", "Файл телеметрии ZaldekMeteo", 1, "ZMDF"};
  return t;
}

const TRegisteredFileTypeInfo& ZmslFileTypeInfo() {
  static const TRegisteredFileTypeInfo t{"zmsl", "Файл протокола ZaldekMeteo", 2, ""};
  return t;
}

std::string FileTypeMimeType(std::string_view ext) {
  return "application/x-zmeteo-" + std::string(ext);
}

std::string FileTypeMimePackageName(std::string_view ext) {
  return "zaldekmeteo-" + std::string(ext) + ".xml";
}

std::string FileTypeMimePackageText(const TRegisteredFileTypeInfo& type) {
  std::string text(kMimePackageTemplate);
  std::string magic;
  // With an empty magic, {{MAGIC}} below is replaced by nothing. The block holds an already
  // escaped magic and is inserted without escaping again.
  if (!type.magic.empty()) {
    magic = "    <magic priority=\"50\">\n      <match type=\"string\" offset=\"0\" value=\"" +
            XmlEscape(type.magic) + "\"/>\n    </magic>\n";
  }
  ReplaceAll(text, "{{MIME_TYPE}}", XmlEscape(FileTypeMimeType(type.ext)));
  ReplaceAll(text, "{{COMMENT}}", XmlEscape(type.typeName));
  ReplaceAll(text, "{{EXTENSION}}", XmlEscape(type.ext));
  ReplaceAll(text, "{{MAGIC}}", magic);
  return text;
}

std::string DesktopExecArgument(std::string_view arg) {
  // Characters that make the launcher's command-line rules apply to an
  // argument; an argument with any of them goes in double quotes, and
  // inside those quotes ", `, $ and \ take a backslash.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as "" so that it still counts as an argument. "/usr/bin/zm" stays
  // as is; "/opt/Zaldek Meteo/zm" is quoted because of its space.
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";  // a lone % would start a field code
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

bool FileTypeDesktopEntryText(const TFileTypeRegistrationEnv& env, std::string* text,
                              std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (env.programPath.empty() || !fs::path(env.programPath).is_absolute()) {
    return fail("the program's own path is unknown");
  }
  if (HasControlCharacter(env.programPath) || HasControlCharacter(env.stationRoot)) {
    return fail("a path with control characters cannot be given to a launcher: " + env.programPath +
                " " + env.stationRoot);
  }
  // GLib's launcher looks the program up by the Exec line's first word
  // without undoing "%%", so a program under such a path would never start
  // from a file manager: refuse rather than register a dead association.
  if (env.programPath.find('%') != std::string::npos) {
    return fail("the program's path holds \"%\", which desktop launchers cannot start: " +
                env.programPath);
  }
  // The file comes first: the program opens its first parameter.
  std::string exec = DesktopExecArgument(env.programPath) + " %f";
  if (!env.stationRoot.empty()) exec += " -root " + DesktopExecArgument(env.stationRoot);
  std::string types;
  // Gives "application/x-zmeteo-zmdf;application/x-zmeteo-zmsl;": one launcher serves both types,
  // whichever is being registered.
  for (const auto* t : {&ZmdfFileTypeInfo(), &ZmslFileTypeInfo()}) {
    types += FileTypeMimeType(t->ext) + ";";
  }
  std::string out(kDesktopEntryTemplate);
  ReplaceAll(out, "{{TRY_EXEC}}", DesktopStringValue(env.programPath));
  // Exec is escaped twice, first as arguments and then as a value, so a backslash in a quoted path
  // ends up as four backslashes in the file.
  ReplaceAll(out, "{{EXEC}}", DesktopStringValue(exec));
  ReplaceAll(out, "{{MIME_TYPES}}", types);
  *text = std::move(out);
  return true;
}

bool RegisteredFileType(const TFileTypeRegistrationEnv& env, const TRegisteredFileTypeInfo& type,
                        bool DoRegister, std::string* error) {
  TDebugStep step("RegisteredFileType " + type.ext);
  TRegistration reg(env, type);
  // Flow: a failed Prepare is reported without touching anything; an existing association returns
  // true without writing; a check with DoRegister false returns false quietly, without a report or
  // log.
  bool ok = reg.Prepare();
  if (ok && reg.IsAssociated()) return true;
  if (ok && !DoRegister) return false;
  if (ok) ok = reg.Register();
  if (!ok) {
    ZM_ASSERT_MSG("Work::Extension register error: " + type.ext);
    LogMsg("Work::File type registration of " + type.ext + ": " + reg.Error());
    if (error) *error = reg.Error();
  }
  return ok;
}

bool RegisteredFileType(const std::string& ext, const std::string& filetypename, int iconindex,
                        bool DoRegister) {
  // iconindex is stored but is not used by either text. The given name replaces the known type
  // name, and only the magic is taken from the built-in type; an unknown extension gets none.
  TRegisteredFileTypeInfo type{ext, filetypename, iconindex, {}};
  if (const auto* known = KnownType(ext)) type.magic = known->magic;
  return RegisteredFileType(FileTypeRegistrationEnvFromProcess(), type, DoRegister);
}

bool RegisteredFileTypeZMDF(bool DoRegister) {
  return RegisteredFileType(FileTypeRegistrationEnvFromProcess(), ZmdfFileTypeInfo(), DoRegister);
}

bool RegisteredFileTypeZMSL(bool DoRegister) {
  return RegisteredFileType(FileTypeRegistrationEnvFromProcess(), ZmslFileTypeInfo(), DoRegister);
}

bool RegisteredFileTypeAll(const TFileTypeRegistrationEnv& env, bool DoRegister,
                           std::string* error) {
  // The && skips zmsl once zmdf has failed, so error holds the zmdf reason.
  return RegisteredFileType(env, ZmdfFileTypeInfo(), DoRegister, error) &&
         RegisteredFileType(env, ZmslFileTypeInfo(), DoRegister, error);
}

// Uses the running program's environment, so a missing path or home folder makes it fail with a
// logged reason.
bool RegisteredFileTypeAll(bool DoRegister) {
  return RegisteredFileTypeAll(FileTypeRegistrationEnvFromProcess(), DoRegister);
}
