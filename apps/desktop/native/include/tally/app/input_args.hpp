// The record arguments of the commands: each reads its "input" key with the argument readers' texts.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/args.hpp"
#include "tally/books/business_input.hpp"
#include "tally/books/document_input.hpp"
#include "tally/books/payment_input.hpp"
#include "tally/books/tax_input.hpp"

namespace tally::app {

// Reads the `input` argument of `create_business` or `update_business`; the error is the
// command's whole error text.
Read<books::BusinessInput> business_input_arg(const nlohmann::json& args, std::string_view command);

// Reads the `input` argument of `calc_document` or `save_document`; the error is the command's
// whole error text.
Read<books::DocumentInput> document_input_arg(const nlohmann::json& args, std::string_view command);

// Reads the `input` argument of a payment command (`add_payment` or `update_payment`); the error
// is the command's whole error text.
Read<books::PaymentInput> deserialize_payment_input(const nlohmann::json& args, std::string_view command);

// Reads the `input` argument of `save_tax`; the error is the command's whole error text.
Read<books::TaxInput> deserialize_tax_input(const nlohmann::json& args, std::string_view command);

}  // namespace tally::app
