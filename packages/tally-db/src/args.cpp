// Error texts of the command-argument readers.
#include "tally/db/args.hpp"

namespace tally::db {

// Takes the key before the command, while missing_key and bytes_payload take the command first.
// All are string views, so a swapped call still compiles.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " missing required key ";
  out += key;
  return out;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " expected a value for key ";
  out += key;
  out += " but the IPC call used a bytes payload";
  return out;
}

namespace detail {

// Returns a pointer into `args`, valid only while `args` lives unchanged. Non-object arguments and
// an absent key both give nullptr; a key holding JSON null gives a non-null pointer.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const nlohmann::json::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace detail

}  // namespace tally::db
