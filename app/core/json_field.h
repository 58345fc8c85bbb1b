#pragma once

#include "core/json.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::core {

// What a JSONPath lookup gives: nothing, one value, or a list of several values. The values stay
// inside the searched value and are not copied.
class JsonField {
  public:
    explicit JsonField(std::vector<const Json*> nodes) : nodes_(std::move(nodes)) {}

    // No match, or one match holding JSON null.
    bool isNothing() const { return value() == nullptr && !isList(); }
    bool isList() const { return nodes_.size() > 1; }
    // The one matched value; null for nothing and for a list.
    const Json* value() const
    {
        return nodes_.size() == 1 && !nodes_.front()->is_null() ? nodes_.front() : nullptr;
    }
    // Every matched value, in the evaluator's order.
    const std::vector<const Json*>& values() const { return nodes_; }

  private:
    std::vector<const Json*> nodes_;
};

// The text form of a value, as UTF-8: texts unchanged, nothing as "null", numbers and booleans
// as written in JSON, arrays and objects (and lists) in their compact JSON form.
std::string textFormUtf8(const Json* value);
std::string textFormUtf8(const JsonField& field);
QString textForm(const JsonField& field);

} // namespace tarnwell::core

// Evaluates the JSONPath `path` with `value` as its root; a null `value` stands for nothing.
// Throws FormatError when `path` is not a valid query. The query is compiled on every call.
tarnwell::core::JsonField getJsonField(const tarnwell::core::Json* value, std::string_view path);
