// Number pattern expansion: a left-to-right scan; braces neither nest nor escape.
#include "tally/core/numbering.hpp"

#include <algorithm>

namespace tally::core {
namespace {

void append_padded(std::string& out, uint64_t value, size_t width) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (width > n) out.append(width - n, '0');
  while (n > 0) out.push_back(digits[--n]);
}

// The sign counts toward the width, so {####} with -42 gives "-042".
void append_counter(std::string& out, int64_t counter, size_t width) {
  // Negate in unsigned arithmetic: -INT64_MIN does not fit in int64_t.
  const bool negative = counter < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(counter) : static_cast<uint64_t>(counter);
  if (negative) out.push_back('-');
  append_padded(out, magnitude, width > 0 ? width - negative : 0);
}

bool is_hashes(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c == '#'; });
}

}  // namespace

bool is_valid_number_pattern(std::string_view pattern) {
  return pattern.find("{N}") != std::string_view::npos || pattern.find("{#") != std::string_view::npos;
}

std::string expand_number_pattern(std::string_view pattern, int64_t counter, CivilDate date) {
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(pattern.substr(pos, open - pos));
    const size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) {
      pos = open;  // an unclosed brace and all after it is literal
      break;
    }
    const std::string_view token = pattern.substr(open + 1, close - open - 1);
    const auto year = static_cast<uint64_t>(date.year);
    if (token == "N") {
      append_counter(out, counter, 0);
    } else if (is_hashes(token)) {
      // Padding is as wide as the token however long: the output stays within the pattern's size.
      append_counter(out, counter, token.size());
    } else if (token == "YYYY") {
      append_padded(out, year, 4);
    } else if (token == "YY") {
      append_padded(out, year % 100, 2);
    } else if (token == "MM") {
      append_padded(out, date.month, 2);
    } else if (token == "DD") {
      append_padded(out, date.day, 2);
    } else {
      out.append(pattern.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
  if (pos < pattern.size()) out.append(pattern.substr(pos));
  return out;
}

}  // namespace tally::core
