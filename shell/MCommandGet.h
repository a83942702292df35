#pragma once

// MCommandGet, the command-line switch reader ("/AUTO=" and the like).

#include <string>

#include <cstdint>

/// Mode that makes a missing key an error shown to the user.
constexpr int16_t kCommandRequired = -1;

/// Pulls the value of the switch `key` (for example "/AUTO=") out of
/// `commandLine`: from the end of the key to the next "/" or the end of the line,
/// nothing trimmed. Positions are 16-bit: a key found past their reach leaves
/// `value` as passed in. A missing key gives the empty text, or, in required mode,
/// a message and the end of the program.
void GetCommandValue(int16_t mode, const std::u16string& commandLine, const std::u16string& key, std::u16string& value);
