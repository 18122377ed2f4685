// Building the wire form of a message.
#include "tally/mail/message.hpp"

#include <ctime>

#include <sodium.h>

#include "base64.hpp"

namespace tally::mail {
namespace {

constexpr std::size_t line_limit = 76;
constexpr std::string_view crlf = "\r\n";

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One header from its tokens: single blanks between them, and a fold (CRLF and a blank) in
// place of a blank wherever the line would pass 76 characters. A token longer than a line stays
// whole; nothing else is lost or added when a reader unfolds it.
std::string fold_header(std::string_view name, const std::vector<std::string>& tokens) {
  std::string out(name);
  out += ':';
  std::size_t line_length = out.size();
  bool line_has_token = false;
  for (const std::string& token : tokens) {
    if (line_has_token && line_length + 1 + token.size() > line_limit) {
      out += crlf;
      line_length = 0;
    }
    out += ' ';
    out += token;
    line_length += 1 + token.size();
    line_has_token = true;
  }
  return out;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// RFC 2047 encoded words (UTF-8, "B") for `text`, never splitting a character, so that every word
// decodes on its own. At most 39 bytes a word (64 characters in all), so that even the first word
// after "Subject: " stays within the line limit.
std::vector<std::string> encoded_words(std::string_view text) {
  constexpr std::size_t max_bytes = 39;
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size()) {
      const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(text[end])), text.size() - end);
      if (end + len - pos > max_bytes && end > pos) break;
      end += len;
    }
    words.push_back("=?utf-8?b?" + base64_encode(text.substr(pos, end - pos)) + "?=");
    pos = end;
  }
  if (words.empty()) words.push_back("=?utf-8?b?" "?=");  // split: "??=" is a trigraph
  return words;
}

// A header line may hold at most 998 characters (RFC 5322), and a plain word cannot be folded:
// one that would pass the limit even at the start of the first line ("Subject: ") goes as encoded
// words instead, which fold like any others and decode back to the same word.
constexpr std::size_t max_plain_word = 998 - std::string_view("Subject: ").size();

// A subject word goes as it is when it is ASCII without NUL, CR and LF, and short enough for a line.
bool is_plain_word(std::string_view word) {
  if (word.size() > max_plain_word) return false;
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == 0 || c == '\r' || c == '\n') return false;
  }
  return true;
}

// The subject's tokens: plain words unchanged, each run of other words (with the blanks between
// them) as encoded words. An empty word (two blanks in a row) inside a run stays in it, so the
// blanks survive decoding.
std::vector<std::string> subject_tokens(std::string_view subject) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t blank = subject.find(' ', start);
    words.push_back(subject.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  std::vector<std::string> tokens;
  std::string run;
  bool in_run = false;
  const auto flush = [&] {
    if (!in_run) return;
    for (std::string& w : encoded_words(run)) tokens.push_back(std::move(w));
    run.clear();
    in_run = false;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (!is_plain_word(w)) {
      if (in_run) run += ' ';
      run += w;
      in_run = true;
      continue;
    }
    // An empty word between two encoded ones belongs to the run.
    if (w.empty() && in_run && i + 1 < words.size() && !is_plain_word(words[i + 1])) {
      run += ' ';
      continue;
    }
    flush();
    tokens.emplace_back(w);
  }
  flush();
  return tokens;
}

std::vector<std::string> address_list_tokens(const std::vector<std::string>& addresses) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < addresses.size(); ++i) tokens.push_back(addresses[i] + (i + 1 < addresses.size() ? "," : ""));
  return tokens;
}

std::vector<std::string> mailbox_tokens(const Mailbox& mailbox) {
  if (!mailbox.name) return {mailbox.address};
  std::vector<std::string> tokens;
  const std::string name = display_name_text(*mailbox.name);
  // An encoded name is several words; each may go on a line of its own.
  for (std::size_t start = 0;;) {
    const std::size_t blank = name.starts_with("=?") ? name.find(' ', start) : std::string::npos;
    tokens.push_back(name.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  tokens.push_back("<" + mailbox.address + ">");
  return tokens;
}

bool is_printable_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

std::string hex_escape(unsigned char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {'=', digits[c >> 4], digits[c & 0xF]};
}

// Quoted-printable with soft breaks at 76 characters. A text part keeps its CRLF line ends as
// hard breaks; attachment data is binary, so CR and LF are escaped like any other byte.
std::string quoted_printable(std::string_view data, bool text) {
  std::string out;
  std::size_t line_length = 0;
  const auto put = [&](std::string_view token) {
    if (line_length + token.size() > line_limit - 1) {  // room for the "=" of a soft break
      out += "=\r\n";
      line_length = 0;
    }
    out += token;
    line_length += token.size();
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (text && c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
      out += crlf;
      line_length = 0;
      ++i;
      continue;
    }
    // A blank at a line end would be lost to readers that strip trailing white space.
    const bool at_line_end = i + 1 == data.size() || (text && data.substr(i + 1, 2) == crlf);
    if ((c == ' ' || c == '\t') && !at_line_end) {
      put(std::string_view(data.data() + i, 1));
    } else if (c > 0x20 && c < 0x7F && c != '=') {
      put(std::string_view(data.data() + i, 1));
    } else {
      put(hex_escape(c));
    }
  }
  return out;
}

std::string base64_lines(std::string_view data) {
  const std::string encoded = base64_encode(data);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / line_limit * 2 + 2);
  for (std::size_t pos = 0; pos < encoded.size(); pos += line_limit) {
    if (pos) out += crlf;
    out.append(encoded, pos, line_limit);
  }
  return out;
}

std::string encode_part(std::string_view data, TransferEncoding encoding, bool text) {
  switch (encoding) {
    case TransferEncoding::seven_bit: return std::string(data);
    case TransferEncoding::quoted_printable: return quoted_printable(data, text);
    case TransferEncoding::base64: return base64_lines(data);
  }
  return std::string(data);
}

// Every LF that has no CR before it gets one.
std::string crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool is_token_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  constexpr std::string_view specials = "()<>@,;:\\\"/[]?=";
  return specials.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (!is_token_char(static_cast<unsigned char>(ch))) return false;
  return true;
}

bool is_quoted_parameter(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (++i + 1 >= s.size()) return false;
    } else if (c == '"' || c == '\r' || c == '\n' || c >= 0x7F) {
      return false;
    }
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string quote_escaped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

// Pieces of `text` of at most `budget` characters, never splitting a unit that `unit_length`
// (position -> length) says belongs together.
template <class UnitLength>
std::vector<std::string> pieces(std::string_view text, std::size_t budget, UnitLength unit_length) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size()) {
      const std::size_t len = unit_length(end);
      if (end + len - pos > budget && end > pos) break;
      end += len;
    }
    out.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace

std::string_view transfer_encoding_name(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::seven_bit: return "7bit";
    case TransferEncoding::quoted_printable: return "quoted-printable";
    case TransferEncoding::base64: return "base64";
  }
  return "7bit";
}

TransferEncoding choose_transfer_encoding(std::string_view data, bool attachment) {
  bool ascii = true;
  std::size_t longest = 0, current = 0, not_printable = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) ascii = false;
    if (!is_printable_byte(c)) ++not_printable;
    if (c == '\n') {
      // The CR of a CRLF is the line end, not part of the line.
      if (current > 0 && data[i - 1] == '\r') --current;
      longest = std::max(longest, current);
      current = 0;
    } else {
      ++current;
    }
  }
  longest = std::max(longest, current);
  if (ascii && longest <= 74) return TransferEncoding::seven_bit;
  if (attachment && !ascii) return TransferEncoding::base64;
  return not_printable > data.size() / 3 ? TransferEncoding::base64 : TransferEncoding::quoted_printable;
}

bool is_mime_type(std::string_view text) {
  const std::size_t semicolon = text.find(';');
  const std::string_view type_part = trim_blanks(text.substr(0, semicolon));
  const std::size_t slash = type_part.find('/');
  if (slash == std::string_view::npos || !is_token(type_part.substr(0, slash)) || !is_token(type_part.substr(slash + 1)))
    return false;
  if (semicolon == std::string_view::npos) return true;
  std::string_view rest = text.substr(semicolon + 1);
  while (true) {
    // A quoted value may hold ";": find the end of this parameter by scanning.
    std::size_t end = 0;
    bool quoted = false;
    for (; end < rest.size(); ++end) {
      if (rest[end] == '\\' && quoted) {
        ++end;
      } else if (rest[end] == '"') {
        quoted = !quoted;
      } else if (rest[end] == ';' && !quoted) {
        break;
      }
    }
    const std::string_view param = trim_blanks(rest.substr(0, end));
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !is_token(param.substr(0, eq))) return false;
    const std::string_view value = param.substr(eq + 1);
    if (!is_token(value) && !is_quoted_parameter(value)) return false;
    if (end >= rest.size()) return true;
    rest = rest.substr(end + 1);
  }
}

std::string display_name_text(std::string_view name) {
  bool bare = !name.empty(), quotable = true;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') continue;
    bare = false;
    if (c != ' ' && c != '"' && c != '\\') quotable = false;
  }
  if (bare) return std::string(name);
  if (quotable) return "\"" + quote_escaped(name) + "\"";
  std::string out;
  for (const std::string& word : encoded_words(name)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string content_disposition_header(std::string_view file_name) {
  const std::string head = "Content-Disposition: attachment;";
  bool printable = true;
  for (char ch : file_name)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) printable = false;

  if (printable) {
    const std::string escaped = quote_escaped(file_name);
    std::string single = head + " filename=\"" + escaped + "\"";
    if (single.size() <= line_limit) return single;
    // RFC 2231 continuations: filename*0="…"; filename*1="…", one per folded line, never
    // separating a backslash from the character it escapes.
    const std::size_t budget = line_limit - std::string_view(" filename*00=\"\";").size();
    const auto parts = pieces(escaped, budget, [&](std::size_t i) { return escaped[i] == '\\' ? 2 : 1; });
    std::string out = head;
    for (std::size_t i = 0; i < parts.size(); ++i)
      out += "\r\n filename*" + std::to_string(i) + "=\"" + parts[i] + "\"" + (i + 1 < parts.size() ? ";" : "");
    return out;
  }

  std::string encoded = "utf-8''";
  for (char ch : file_name) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') {
      encoded += ch;
    } else {
      std::string hex = hex_escape(c);
      hex[0] = '%';
      encoded += hex;
    }
  }
  const std::size_t budget = line_limit - std::string_view(" filename*00*=;").size();
  const auto parts = pieces(encoded, budget, [&](std::size_t i) { return encoded[i] == '%' ? 3 : 1; });
  std::string out = head;
  for (std::size_t i = 0; i < parts.size(); ++i)
    out += "\r\n filename*" + std::to_string(i) + "*=" + parts[i] + (i + 1 < parts.size() ? ";" : "");
  return out;
}

std::string format_date_header(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string random_boundary() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(40, '\0');
  for (char& c : out) c = alphabet[randombytes_uniform(62)];
  return out;
}

std::string build_mime_message(const MessageHeaders& headers, std::string_view body,
                               std::span<const EmailAttachment> attachments,
                               std::chrono::system_clock::time_point date, std::string_view boundary) {
  std::string out;
  const auto line = [&](std::string header) {
    out += header;
    out += crlf;
  };
  line(fold_header("From", mailbox_tokens(headers.from)));
  line(fold_header("Subject", subject_tokens(headers.subject)));
  if (headers.reply_to) line(fold_header("Reply-To", {*headers.reply_to}));
  line(fold_header("To", address_list_tokens(headers.to)));
  if (!headers.cc.empty()) line(fold_header("Cc", address_list_tokens(headers.cc)));
  line("MIME-Version: 1.0");
  line("Date: " + format_date_header(date));
  line(fold_header("Content-Type", {"multipart/mixed;", "boundary=\"" + std::string(boundary) + "\""}));
  out += crlf;

  const std::string delimiter = "--" + std::string(boundary);
  const std::string text = crlf_line_ends(body);
  const TransferEncoding text_encoding = choose_transfer_encoding(text, /*attachment=*/false);
  line(delimiter);
  line("Content-Type: text/plain; charset=utf-8");
  line("Content-Transfer-Encoding: " + std::string(transfer_encoding_name(text_encoding)));
  out += crlf;
  out += encode_part(text, text_encoding, /*text=*/true);
  out += crlf;

  for (const EmailAttachment& attachment : attachments) {
    const TransferEncoding encoding = choose_transfer_encoding(attachment.data, /*attachment=*/true);
    line(delimiter);
    line(content_disposition_header(attachment.file_name));
    line("Content-Type: " + (is_mime_type(attachment.content_type) ? attachment.content_type
                                                                    : std::string("application/octet-stream")));
    line("Content-Transfer-Encoding: " + std::string(transfer_encoding_name(encoding)));
    out += crlf;
    out += encode_part(attachment.data, encoding, /*text=*/false);
    out += crlf;
  }
  line(delimiter + "--");
  return out;
}

}  // namespace tally::mail
