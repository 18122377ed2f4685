// Texts of the reading engine: value descriptions, failure templates, and the JSON writing of
// texts and floating-point numbers.
#include "tally/records/records.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tally::records {


namespace {

// Shortest round-trip digits of a finite, non-zero |value| and its decimal exponent, so that
// |value| = 0.DIGITS × 10^point.
struct Shortest {
  // Significant digits only, without point or sign; trailing zeros are stripped but at least one
  // digit stays, so 1500 is held as "15" with `point` 4.
  std::string digits;
  // Zero or negative when the value is below 0.1: 0.05 is digits "5" with `point` -1.
  int point = 0;
};

// The sign is dropped here, so callers write it themselves, and they deal with zero, NaN and
// infinities before calling. For 1234.5 the buffer holds "1.2345e+03", which gives digits "12345"
// and `point` 4.
Shortest shortest_digits(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double in scientific form
  // `to_chars` writes no terminating null, so the length has to come from `end`.
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const auto e = text.find('e');
  Shortest s;
  for (char c : text.substr(0, e))
    if (c != '.') s.digits += c;
  int exponent = 0;
  // `from_chars` accepts a leading '-' but not a '+', so the plus sign in "1e+20" must be stepped
  // over or the exponent would stay 0.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // Scientific form has one digit before its point while 0.DIGITS has none, hence the shift by
  // one.
  s.point = exponent + 1;
  while (s.digits.size() > 1 && s.digits.back() == '0') s.digits.pop_back();
  return s;
}

void append_hex_escape(std::string& out, unsigned code) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string plain_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // `signbit` rather than `value < 0`, so that negative zero comes out as "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0.0";
  // Shortest significant digits, laid out without an exponent: 1e20 is
  // "100000000000000000000.0" and 2^64 is "18446744073709552000.0".
  const Shortest s = shortest_digits(value);
  const int n = static_cast<int>(s.digits.size());
  if (s.point >= n) {
    out += s.digits;
    // For 1e20, `point` is 21 and there is one digit, so 20 zeros are appended.
    out.append(static_cast<std::size_t>(s.point - n), '0');
    out += ".0";
  } else if (s.point > 0) {
    out.append(s.digits, 0, static_cast<std::size_t>(s.point));
    out += '.';
    out.append(s.digits, static_cast<std::size_t>(s.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-s.point), '0');
    out += s.digits;
  }
  return out;
}

void write_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out += '-';
  const Shortest s = shortest_digits(value);
  const int n = static_cast<int>(s.digits.size());
  // The upper bound puts 1e15 (`point` 16) in plain notation and 1e16 (`point` 17) in exponent
  // form.
  if (s.point >= 1 && s.point <= 16) {
    // 1234.5, 10.0: plain notation while the integer part has at most 16 digits.
    if (n <= s.point) {
      out += s.digits;
      out.append(static_cast<std::size_t>(s.point - n), '0');
      out += ".0";
    } else {
      out.append(s.digits, 0, static_cast<std::size_t>(s.point));
      out += '.';
      out.append(s.digits, static_cast<std::size_t>(s.point));
    }
  } else if (s.point <= 0 && s.point > -5) {
    // The smallest magnitudes written this way have `point` -4: 0.00001 gets four zeros after
    // "0.", while 0.000001 becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-s.point), '0');
    out += s.digits;
  } else {
    // 1e20, 1.5e-7
    out += s.digits[0];
    if (n > 1) {
      out += '.';
      out.append(s.digits, 1);
    }
    out += 'e';
    // Takes back the shift made in `shortest_digits`; a positive exponent gets no plus sign.
    out += std::to_string(s.point - 1);
  }
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned so that bytes from 0x80 up do not compare as negative, and thus below 0x20,
    // where `char` is signed.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_hex_escape(out, c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // U+0080..U+009F are control characters as well.
          append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          // Other bytes of multi-byte UTF-8 sequences are copied one by one and so stay intact.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: return "null";
    case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case because values above INT64_MAX would not survive a read as
    // `int64_t`.
    case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float: return "floating point `" + plain_float_text(value.get<double>()) + "`";
    case T::string: return describe_string(value.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::discarded: break;
  }
  return "unit";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> values) {
  std::string out = "unknown variant `" + std::string(variant) + "`, expected ";
  auto quoted = [](std::string_view v) { return "`" + std::string(v) + "`"; };
  if (values.empty()) {
    out += "no variants";
  } else if (values.size() == 1) {
    out += quoted(values[0]);
  } else if (values.size() == 2) {
    out += quoted(values[0]) + " or " + quoted(values[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ", ";
      out += quoted(values[i]);
    }
  }
  return out;
}

// Only texts with an exponent go through the scale check below; the conversion itself is left to
// `core::Decimal::parse` in either case. Each refusal of a string quotes the whole text as
// received.
[[nodiscard]] Read<core::Decimal> deserialize_decimal(const nlohmann::json& value) {
  static constexpr std::string_view expected = "a Decimal type representing a fixed-point number";
  if (!value.is_string()) return std::unexpected(invalid_type(value, expected));
  const std::string& text = value.get_ref<const std::string&>();
  auto refuse = [&] { return std::unexpected(invalid_value(describe_string(text), expected)); };

  // Scientific notation may ask for more fraction digits than the type holds ("1e-30"); such a
  // value is refused rather than rounded, since the text promised an exact value.
  if (const auto e = text.find_first_of("eE"); e != std::string::npos) {
    const std::string_view mantissa(text.data(), e);
    const auto point = mantissa.find('.');
    // Digits after the point as written, trailing zeros included: "1.50" before the 'e' counts 2.
    const long long fraction = point == std::string_view::npos ? 0 : static_cast<long long>(mantissa.size() - point - 1);
    std::string_view exponent_text(text.data() + e + 1, text.size() - e - 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    long long exponent = 0;
    const auto [end, ec] = std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The exponent must be a complete integer: "1e", "1e5x" and one too large for `long long` are
    // refused.
    if (ec != std::errc{} || end != exponent_text.data() + exponent_text.size() || exponent_text.empty()) return refuse();
    // A negative exponent adds fraction digits and a positive one removes them: "1.25e-3" needs 2
    // + 3 = 5, "1.25e2" needs 0.
    if (fraction - exponent > static_cast<long long>(core::Decimal::max_scale)) return refuse();
  }
  auto parsed = core::Decimal::parse(text);
  if (!parsed) return refuse();
  return *parsed;
}

}  // namespace tally::records
