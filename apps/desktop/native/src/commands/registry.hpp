// The register function of each commands/*.cpp file; register_all_commands calls them all.
#pragma once

#include "tally/app/command_table.hpp"

namespace tally::app {

void register_core_commands(CommandTable& table);       // commands/core.cpp
void register_system_commands(CommandTable& table);     // commands/system.cpp
void register_catalog_commands(CommandTable& table);    // commands/catalog.cpp
void register_customer_commands(CommandTable& table);   // commands/customers.cpp
void register_document_commands(CommandTable& table);   // commands/docs.cpp
void register_recurring_commands(CommandTable& table);  // commands/docs_recurring.cpp
void register_output_commands(CommandTable& table);     // commands/output.cpp
void register_mail_commands(CommandTable& table);       // commands/mail.cpp
void register_expense_commands(CommandTable& table);    // commands/expenses.cpp
void register_report_commands(CommandTable& table);     // commands/reports.cpp
void register_backup_commands(CommandTable& table);     // commands/backups.cpp

}  // namespace tally::app
