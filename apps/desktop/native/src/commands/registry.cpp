// Where every subsystem's commands join the table: one call per commands/*.cpp file.
#include "commands/registry.hpp"

namespace tally::app {

void register_all_commands(CommandTable& table) {
  register_core_commands(table);
  register_system_commands(table);
  register_catalog_commands(table);
  register_customer_commands(table);
  register_document_commands(table);
  register_recurring_commands(table);
  register_output_commands(table);
  register_mail_commands(table);
  register_expense_commands(table);
  register_report_commands(table);
  register_backup_commands(table);
}

}  // namespace tally::app
