// Extensions, MIME types, data URLs and text decoding for the file commands.
#include "commands/files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <utility>

#include "tally/store/row.hpp"

namespace tally::app {

std::optional<std::string> file_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},  {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},    {"svg", "image/svg+xml"},
      {"gif", "image/gif"},  {"webp", "image/webp"}, {"pdf", "application/pdf"},
  };
  auto ext = file_extension(path);
  if (ext) {
    for (char& c : *ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto [e, mime] : table)
      if (e == *ext) return mime;
  }
  return "application/octet-stream";
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  std::string out;
  out.reserve(5 + mime.size() + 8 + encoded.size());
  out.append("data:").append(mime).append(";base64,").append(encoded);
  return out;
}

[[nodiscard]] std::expected<void, std::error_code> write_file(const std::string& path, std::string_view bytes, int extra_flags,
                                                unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

std::string decode_text_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (store::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace tally::app
