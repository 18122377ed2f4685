// The ASCII form of an internationalised domain name (IDNA 2008 through libidn2), for checking
// addresses and for resolving and naming the SMTP host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tally::mail {

// None when IDNA refuses the name.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace tally::mail
