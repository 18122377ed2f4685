// Error texts of the command-argument readers.
#include "tally/app/args.hpp"

namespace tally::app {

// The reason goes last and unchanged, so a text from missing_key or bytes_payload can be nested
// here and the result then names command and key twice. The key comes first here but second in
// those two, and swapped views would still compile.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return std::string("invalid args `").append(key).append("` for command `").append(command).append("`: ").append(reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return std::string("command ").append(command).append(" missing required key ").append(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return std::string("command ")
      .append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
}

namespace detail {

// The pointer refers into args and lasts only as long as that value. A key holding JSON null gives
// a non-null pointer.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
  // get_ref throws on a value of another type.
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const nlohmann::json::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace detail

}  // namespace tally::app
