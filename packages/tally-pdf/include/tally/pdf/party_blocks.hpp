// The sender and recipient blocks of a PDF and the address lines inside them: names, address
// lines in the order the country's post expects, contact texts and identifiers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally/books/party_view.hpp"
#include "tally/core/labels.hpp"
#include "tally/pdf/template_data.hpp"

namespace tally::pdf {

// The lines of an address (each of its texts only when it is not blank; trimmed): line 1, line 2,
// the locality line, the country line.
// The locality line is postal code and city first for the postal-first countries (DE, FR, BR …),
// else city, region and postal code; the country decides, or the home country when the address
// has none. The country line names the country (a preset code becomes its English name, anything
// else is upper-cased) and is left out when it is the home country.
std::vector<std::string> address_lines(const books::AddressView& address, std::optional<std::string_view> home_country);

// The business as the sender: legal name and address, e-mail, phone and website, the tax
// identifier ("Tax ID" unless the business named its own) and the extra ids. No heading.
Party business_block(const books::BusinessView& business);

// A customer as the recipient: the "bill_to" heading, company and billing address, e-mail and
// phone, the translated "tax_id" line.
Party customer_block(const books::CustomerView& customer, const core::LabelMap& labels,
                     std::optional<std::string_view> home_country);

// The customer's shipping address under the "ship_to" heading; none when it has no lines.
std::optional<Shipping> shipping_block(const books::CustomerView& customer, const core::LabelMap& labels,
                                       std::optional<std::string_view> home_country);

// The home country handed to the customer's blocks: the business's `country` as stored (not
// trimmed) when it is a text.
std::optional<std::string_view> home_country_of(const books::BusinessView& business);

}  // namespace tally::pdf
