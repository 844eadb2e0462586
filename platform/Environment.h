#pragma once

#include <string>

namespace platform::Environment {

/// Stands for ExpandEnvironmentStrings: `%NAME%` becomes the variable's value and stays as
/// written when no such variable exists; `$NAME` and `${NAME}` are expanded as a Linux user
/// expects (an unset variable gives ""). A "$" or "%" that starts no reference is kept.
std::string ExpandStrings(const std::string& text);

}  // namespace platform::Environment
