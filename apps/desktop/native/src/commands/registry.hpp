// The register function of each commands/*.cpp file; register_all_commands calls them all.
#pragma once

#include "tally/app/command_table.hpp"

namespace tally::app {

// void register_business_commands(CommandTable& table);   (one line per commands file)
void register_catalog_commands(CommandTable& table);
void register_customer_commands(CommandTable& table);
void register_document_commands(CommandTable& table);
void register_recurring_commands(CommandTable& table);

}  // namespace tally::app
