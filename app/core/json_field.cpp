/*
 * Runs a JSONPath and turns what it matched into text; the result only points into the searched
 * value, so that value must outlive every textForm call on it.
 */
#include "core/json_field.h"

#include "core/json_path.h"

namespace tarnwell::core {

std::string textFormUtf8(const Json* value)
{
    if (value == nullptr) {
        return "null";
    }
    if (value->is_string()) {
        return value->get_ref<const std::string&>();
    }
    return dumpJson(*value);
}

std::string textFormUtf8(const JsonField& field)
{
    if (!field.isList()) {
        return textFormUtf8(field.value());
    }
    std::string list = "[";
    for (const Json* item : field.values()) {
        if (list.size() > 1) {
            list += ',';
        }
        // Texts are quoted here, unlike a single matched text.
        list += dumpJson(*item);
    }
    return list + ']';
}

QString textForm(const JsonField& field)
{
    return QString::fromStdString(textFormUtf8(field));
}

} // namespace tarnwell::core

// A name the screens use as it stands: outside the namespace.
using namespace tarnwell::core;

JsonField getJsonField(const Json* value, std::string_view path)
{
    // The path $ selects this very object, so it must outlive the call.
    static const Json nothing;
    return JsonField(JsonPath::compile(path).select(value != nullptr ? *value : nothing));
}
