// Control characters in text written for people and for files: which they
// are, and how they are written (\xNN, two upper-case hex digits), so that no
// message or saved text carries one raw.
//
// Example:
//   if (IsControlChar(c)) AppendHexEscape(out, c); else out += c;   // "\x07"
#pragma once

#include <string>

namespace glimmeter::automation {

// The C0 controls and DEL.
inline bool IsControlChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// Appends c as \xNN.
inline void AppendHexEscape(std::string& out, char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto u = static_cast<unsigned char>(c);
  out += "\\x";
  out += kHex[u >> 4];
  out += kHex[u & 0xF];
}

}  // namespace glimmeter::automation
