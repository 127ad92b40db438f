// SPDX-License-Identifier: GPL-3.0-or-later
// zmfiletypes PROGRAM DATADIR
// Writes the machine-wide form of the file-type registration that
// "ZaldekMeteo -REGEXT" makes per user, for an installation whose station
// program is PROGRAM (an absolute path):
//   DATADIR/mime/packages/zaldekmeteo-zmdf.xml, zaldekmeteo-zmsl.xml
//   DATADIR/applications/ZaldekMeteo.desktop
// The texts are the registration's own, so both stay the same. The install
// step runs it with the installed program's path; the package manager's
// triggers (or update-mime-database) then rebuild the databases.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "files/FileTypeRegistration.h"

namespace fs = std::filesystem;

namespace {

bool WriteFile(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "zmfiletypes: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zmfiletypes PROGRAM DATADIR\n");
    return 2;
  }
  TFileTypeRegistrationEnv env;
  env.programPath = argv[1];
  const fs::path dataDir = argv[2];

  std::string desktop, why;
  if (!FileTypeDesktopEntryText(env, &desktop, &why)) {
    std::fprintf(stderr, "zmfiletypes: %s\n", why.c_str());
    return 1;
  }
  bool ok = WriteFile(dataDir / "applications" / std::string(kDesktopFileName), desktop);
  for (const auto* type : {&ZmdfFileTypeInfo(), &ZmslFileTypeInfo()}) {
    ok = WriteFile(dataDir / "mime" / "packages" / FileTypeMimePackageName(type->ext),
                   FileTypeMimePackageText(*type)) &&
         ok;
  }
  return ok ? 0 : 1;
}
