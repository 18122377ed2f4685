#include "commands/files.hpp"

#include <gtest/gtest.h>

namespace tally::app {
namespace {

TEST(FileHelpers, Extension) {
  struct Case { const char* path; const char* want; };  // want null: no extension
  constexpr Case cases[] = {{"logo.PNG", "PNG"},   {"/x/y/archive.tar.gz", "gz"}, {".env", nullptr},
                            {"README", nullptr},   {"a.", ""},                    {"dir.d/file", nullptr},
                            {"", nullptr},         {"/tmp/..", nullptr}};
  for (auto [path, want] : cases) {
    auto ext = file_extension(path);
    if (want == nullptr) EXPECT_FALSE(ext) << path;
    else EXPECT_EQ(ext.value_or("<none>"), want) << path;
  }
}

TEST(FileHelpers, MimeTypes) {
  struct Case { const char* path; const char* mime; };
  constexpr Case cases[] = {{"logos/a.PNG", "image/png"},   {"a.jpg", "image/jpeg"},  {"a.JPEG", "image/jpeg"},
                            {"a.svg", "image/svg+xml"},     {"a.gif", "image/gif"},   {"a.webp", "image/webp"},
                            {"r.pdf", "application/pdf"},   {"r.heic", "application/octet-stream"},
                            {"noext", "application/octet-stream"}};
  for (auto [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

TEST(FileHelpers, DataUrl) {
  EXPECT_EQ(data_url("image/png", ""), "data:image/png;base64,");
  EXPECT_EQ(data_url("text/plain", "f"), "data:text/plain;base64,Zg==");
  EXPECT_EQ(data_url("x/y", std::string_view("\xfb\xff\x00", 3)), "data:x/y;base64,+/8A");
}

TEST(FileHelpers, TextDecoding) {
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF" "AB", "AB"},
      {"Ni\xF1o", "Ni\xC3\xB1o"},                       // ISO-8859-1 ñ
      {"\xEF\xBB\xBF" "\xE9\x80", "\xC3\xA9\xC2\x80"},  // BOM, then é and U+0080
      {"caf\xC3\xA9", "caf\xC3\xA9"},                   // already UTF-8
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong form is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // nor is a surrogate
  };
  for (auto [in, out] : cases) EXPECT_EQ(decode_text_bytes(in), out);
}

}  // namespace
}  // namespace tally::app
