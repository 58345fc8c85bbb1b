#pragma once

#include <stdexcept>

namespace tarnwell::core {

// The failures that actions and utilities raise. Argument and range errors are the standard
// std::invalid_argument and std::out_of_range; malformed text (JSON, JSONPath, Base64) is a FormatError.
// Screens never catch them: they reach the uncaught-error sink, which logs them.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace tarnwell::core
