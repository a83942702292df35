#pragma once

// MCHAR_CHK, the substring finder: where, and how often, one text occurs in another.

#include <string>

#include <cstdint>

/// Position (from 1) of `find` in `text` at or after character `start`, comparing
/// characters exactly; 0 when absent or when `start` lies past the end. An empty
/// `find` is found at `start`.
int32_t InStr(int32_t start, const std::u16string& text, const std::u16string& find);

/// Where `find` occurs in `text`. Mode 0: the first occurrence, count 0 or 1;
/// any other mode: the last occurrence and how many there are, overlapping ones
/// included. Position 0 means none.
void FindText(int16_t mode, const std::u16string& text, const std::u16string& find, int32_t& position, int32_t& count);
