// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ToolFiles.h"

#include <system_error>

#include "cli/ToolErrors.h"
#include "core/FileIdentity.h"

void CheckInputFile(const std::filesystem::path& input) {
  // An empty kind lets the input through; anything else is reported.
  const std::string kind = NonRegularFileKind(input);
  if (kind.empty()) return;
  std::error_code ec;
  // When the path does not exist, the kind alone says why, such as missing or no access. The
  // error_code overload keeps exists() from throwing.
  if (!std::filesystem::exists(input, ec)) {
    throw TRunError("cannot read " + input.string() + ": " + kind);  // missing, no access
  }
  throw TRunError("cannot read " + input.string() + ": " + kind + ", not a regular file");
}

void CheckOutputs(const std::vector<TToolOutput>& outputs,
                  const std::vector<std::filesystem::path>& inputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const TToolOutput& out = outputs[i];
    // A folder, a device or a pipe under the name would make the write fail
    // only at its end: said at once.
    std::error_code ec;
    // A kind is only an error for an output that exists. A missing output is fine, because the
    // write creates it.
    if (const std::string kind = NonRegularFileKind(out.path);
        !kind.empty() && std::filesystem::exists(out.path, ec)) {
      throw TUsageError(out.option + " " + out.path.string() + " is " + kind +
                        ", not a file that can be written");
    }
    for (const auto& in : inputs) {
      // Each output is compared with every input through SameFile.
      if (SameFile(out.path, in)) {
        throw TUsageError(out.option + " " + out.path.string() + " would replace the input " +
                          in.string());
      }
    }
    // Each output is compared only with earlier ones, so each clashing pair is reported once, with
    // the earlier option named first.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFile(out.path, outputs[j].path)) {
        throw TUsageError(out.path.string() + " is given for both " + outputs[j].option + " and " +
                          out.option);
      }
    }
  }
}
