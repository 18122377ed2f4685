// IDNA through libidn2.
#include "idna.hpp"

#include <memory>

#include <idn2.h>

namespace tally::mail {

// Copies the view because libidn2 reads a NUL-terminated string, and gives its allocated result to
// a unique_ptr that frees it after the copy.
std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const std::string input(domain);
  char* out = nullptr;
  if (idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return std::nullopt;
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, idn2_free);
  return std::string(out);
}

}  // namespace tally::mail
