// The permission table. A name missing here is answered as not found before it reaches anything.
// It names exactly the commands the back end registers (a test holds the two together): a
// command is added here in the same change that registers it.
#include "tally/host/permissions.hpp"

#include <algorithm>
#include <array>

namespace tally::host {

namespace {

constexpr std::array commands = std::to_array<std::string_view>({
    // Application shell
    "bootstrap", "reference_data", "create_business", "get_business", "update_business",
    "archive_business", "set_business_logo", "get_settings", "set_setting", "set_app_setting",
    "preview_number", "read_file_data_url", "read_text_file", "write_text_file", "open_url",
    "reveal_path", "open_data_folder", "dev_report",
    // Customers and catalog
    "list_customers", "get_customer", "save_customer", "archive_customer", "delete_customer",
    "import_customers_preview", "import_customers_commit", "list_items", "save_item", "archive_item",
    "list_taxes", "save_tax", "archive_tax", "apply_tax_preset",
    // Documents
    "list_documents", "get_document", "document_defaults", "calc_document", "save_document",
    "set_document_status", "delete_document", "duplicate_document", "convert_quote",
    "create_credit_note", "apply_credit", "remove_credit_application", "add_payment",
    "update_payment", "delete_payment", "list_payments", "list_recurring", "get_recurring",
    "save_recurring", "set_recurring_active", "delete_recurring", "run_recurring_now",
    // Expenses and reports
    "list_expenses", "save_expense", "delete_expense", "open_receipt", "list_expense_categories",
    "save_expense_category", "delete_expense_category", "dashboard", "report",
    // Document output
    "suggested_pdf_name", "save_document_pdf", "open_document_pdf", "preview_document", "preview_theme",
    "statement_data", "suggested_statement_name", "preview_statement", "save_statement_pdf",
    // E-mail
    "get_smtp", "save_smtp", "test_smtp", "compose_document_email", "compose_statement_email",
    "send_document_email", "send_statement_email", "email_log",
    // Backups and scheduler
    "get_backup_config", "save_backup_config", "backup_now", "restore_backup",
});

// The opener's plugin side is links only (the start script's new-window links); files are opened
// and shown through the commands, under the one policy of the opener's door.
constexpr std::array<std::string_view, 9> plugin_calls = {
    "plugin:dialog|message",  "plugin:dialog|confirm", "plugin:dialog|open",
    "plugin:dialog|save",     "plugin:opener|open_url", "plugin:process|restart",
    "plugin:process|exit",    "plugin:updater|check",  "plugin:updater|download_and_install",
};

}  // namespace

std::span<const std::string_view> page_commands() { return commands; }
std::span<const std::string_view> page_plugin_calls() { return plugin_calls; }

bool page_may_call(std::string_view name) {
  return std::ranges::find(commands, name) != commands.end() ||
         std::ranges::find(plugin_calls, name) != plugin_calls.end();
}

}  // namespace tally::host
