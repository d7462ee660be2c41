/*
 * Forms message lines that start with one process-wide name. The name is read and set without a
 * lock, so SetProgram must not run while another thread forms a line.
 */
#include "system/Diagnostics.hh"

#include <ostream>

namespace {

std::string& ProgramName() {
  static std::string name = "scoremerge";
  return name;
}

}  // namespace

namespace Diagnostics {

void SetProgram(std::string_view name) { ProgramName() = name; }

const std::string& Program() { return ProgramName(); }

std::string Line(std::string_view text) {
  std::string line;
  line.reserve(ProgramName().size() + 2 + text.size());
  line += ProgramName();
  line += ": ";
  line += text;
  return line;
}

void Write(std::ostream& out, std::string_view text) {
  out << Line(text) + '\n' << std::flush;
}

}  // namespace Diagnostics
