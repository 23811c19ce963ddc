// Names of the command codes: the upper-case function name for each named code, "0x%x" otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct NamedCommand {
  uint32_t code;
  const char* name;
};

// The 150 named codes, by group.
std::span<const NamedCommand> NamedCommands();

// The name of a named code, or nullptr.
const char* FindCommandName(uint32_t code);

// The name of a named code, or the code in lower-case hexadecimal ("0x100270c").
std::string CommandName(uint32_t code);
