// What the OBJ and MTL fuzz targets expect of the readers, worked out plainly from the same
// bytes: the logical lines, their words, and each number as std::from_chars reads its word.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace velqua::fuzz {

inline bool objBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The logical lines of an OBJ or MTL text: after a UTF-8 byte-order mark, each ended by LF,
// CR LF or CR, and a line that ends with a backslash joined to the next with a blank in the
// backslash's place.
inline std::vector<std::string> objLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  std::string joined;
  bool joining = false;
  while (!text.empty()) {
    const std::size_t eol = text.find_first_of("\r\n");
    std::string line(text.substr(0, eol));
    const bool crlf = eol != std::string_view::npos && text.substr(eol, 2) == "\r\n";
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + (crlf ? 2 : 1));
    const bool continued = !line.empty() && line.back() == '\\';
    if (continued) line.back() = ' ';
    joined = joining ? joined + line : line;
    joining = continued;
    if (!joining) lines.push_back(joined);
  }
  if (joining) lines.push_back(joined);
  return lines;
}

// A line's words, up to a word that begins a comment when `comments`.
inline std::vector<std::string> objWords(const std::string& line, bool comments) {
  std::vector<std::string> words;
  for (std::size_t k = 0; k < line.size();) {
    if (objBlank(line[k])) {
      ++k;
      continue;
    }
    if (comments && line[k] == '#') break;
    std::size_t end = k;
    while (end < line.size() && !objBlank(line[end])) ++end;
    words.push_back(line.substr(k, end - k));
    k = end;
  }
  return words;
}

// A word as a finite number, as std::from_chars reads it (after one '+'); one too small or
// too large for a double as strtod reads it. False for a word that is not wholly a number.
inline bool objNumber(const std::string& word, double* value) {
  std::size_t start = 0;
  if (!word.empty() && word[0] == '+') {
    start = 1;
    if (word.size() > 1 && (word[1] == '+' || word[1] == '-')) return false;
  }
  const char* first = word.data() + start;
  const char* last = word.data() + word.size();
  const auto r = std::from_chars(first, last, *value);
  if (r.ec == std::errc::invalid_argument || r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) *value = std::strtod(std::string(first, last).c_str(), nullptr);
  return std::isfinite(*value);
}

}  // namespace velqua::fuzz
