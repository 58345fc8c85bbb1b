#pragma once

#include <stdexcept>

namespace tarnwell::core {

// Malformed text where failing is raising: the JSON reader, the JSONPath parser and evaluator, a
// body's text under its declared charset, and the decryption and record actions built on them.
// The road from a body to a record catches it in one place (core/unsealing.cpp) and reports a
// Result; the command's queries catch it where they are read.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace tarnwell::core
