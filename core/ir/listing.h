#pragma once
// A readable text form of a program, one instruction per line, for tests and
// debugging. Rows and material operands are left out; boxes, operands and
// jump targets are shown.
#include <string>

#include "ir/program.h"

namespace kvx {

// "<index>: <instruction>", lines joined by '\n' (no final line feed).
std::string listing(const Program& program);
std::string instr_text(const Instr& ins);

}  // namespace kvx
