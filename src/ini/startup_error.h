// An error that ends start-up, carrying one line that names the file, the value or key, and the cause.
// Init catches it at its boundary and prints the line through the host's debug output, so a malformed
// number in a mod file ends start-up quietly (host unpatched) instead of ending the game.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

struct StartupError : std::runtime_error {
  explicit StartupError(const std::string& message) : std::runtime_error(message) {}
};

// Runs f() and turns a conversion error it raises into StartupError("<file>: <what>: <error text>").
// Other exceptions pass unchanged; Init's boundary handles them too.
//   auto index = WithContext(iniPath, "key \"" + key + "\"", [&] { return ParseInt32(key); });
template <class F>
decltype(auto) WithContext(const std::string& file, const std::string& what, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const std::invalid_argument& error) {
    throw StartupError(file + ": " + what + ": " + error.what());
  } catch (const std::out_of_range& error) {
    throw StartupError(file + ": " + what + ": " + error.what());
  }
}
