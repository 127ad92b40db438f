// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ToolHelp.h"

#include <sstream>

namespace {

// Where the explanations of options begin, counted from the option's indent.
constexpr std::size_t kExplanationColumn = 24;

// The no-break spaces of Unbroken texts, shown as plain spaces once the
// text is cut into lines.
std::string Shown(std::string word) {
  // The no-break space is two bytes in UTF-8, and each is replaced by one plain space.
  static const std::string kNoBreak = "\u00a0";
  // The search resumes at the inserted space, which cannot match, so replacements never overlap.
  for (auto at = word.find(kNoBreak); at != std::string::npos; at = word.find(kNoBreak, at)) {
    word.replace(at, kNoBreak.size(), " ");
  }
  return word;
}

// firstUsed is how many columns the first line already holds; later lines begin with indent
// spaces. The result has no leading indent and no final newline.
std::string Wrapped(const std::string& paragraph, std::size_t firstUsed, std::size_t indent,
                    std::size_t width) {
  std::istringstream in(paragraph);
  std::string word;
  std::string out;
  std::size_t used = firstUsed;
  bool lineEmpty = true;
  while (in >> word) {
    word = Shown(word);
    // A break happens only when the line already has a word, so a word longer than the width
    // stands alone on its line instead of leaving an empty line. With 70 columns used, a
    // 10-character word and width 79: 70 + 1 + 10 = 81 > 79, so it starts a new line.
    if (!lineEmpty && used + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineEmpty = false;
  }
  return out;
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  // With <= and a break only at npos, text ending in "\n" gives a final empty paragraph, and empty
  // text gives a single "\n".
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string paragraph = text.substr(start, end - start);
    // An empty paragraph becomes a bare newline with no indent.
    if (paragraph.empty()) {
      out += "\n";
    } else {
      out += std::string(indent, ' ') + Wrapped(paragraph, indent, indent, width) + "\n";
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string OptionHelp(const TToolOption& o, std::size_t indent) {
  std::string head = std::string(indent, ' ') + o.name;
  if (!o.valueName.empty()) head += " " + o.valueName;
  std::string text = o.help;
  if (!o.range.empty()) text += ": " + o.range;
  // defaultText, when set, is shown in place of defaultValue.
  const std::string& shown = o.defaultText.empty() ? o.defaultValue : o.defaultText;
  if (!shown.empty()) text += " (default " + shown + ")";
  if (o.repeatable) text += "; may be given more than once";
  const std::size_t column = indent + kExplanationColumn;
  // The head needs at least two spaces before the explanation column. With indent 2 the column is
  // 26, so a 25-character head (25 + 2 > 26) puts the explanation on the next line.
  if (head.size() + 2 > column) {
    return head + "\n" + std::string(column, ' ') + Wrapped(text, column, column, kHelpWidth) +
           "\n";
  }
  // Pads the head with spaces up to the explanation column.
  head += std::string(column - head.size(), ' ');
  return head + Wrapped(text, column, column, kHelpWidth) + "\n";
}

std::string CommandHelp(const std::string& program, const TToolCommand& command,
                        std::size_t indent) {
  std::string synopsis = program;
  // When the command has the program's own name, the name is not repeated.
  if (command.name != program) synopsis += " " + command.name;
  for (const std::string& operand : command.operands) synopsis += " " + operand;
  for (const TToolOption& o : command.options) {
    // Only required options appear in the synopsis; all the others are covered by [options].
    if (o.required) synopsis += " " + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
  }
  synopsis += " [options]";
  std::string out = WrapText(synopsis, indent);
  // The description and the options sit two columns further in than the synopsis.
  if (!command.description.empty()) out += WrapText(command.description, indent + 2);
  for (const TToolOption& o : command.options) out += OptionHelp(o, indent + 2);
  return out;
}
