#include "custom_code/actions/parsing_data_uid.h"

#include "core/console_log.h"
#include "core/json_field.h"

#include <array>
#include <string>
#include <utility>

std::optional<Json> parsingDataUid(const SharedText& text)
{
    const QByteArray utf8 = text.toUtf8(); // the text's own bytes when it is held as UTF-8
    Json record = parseJson(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));

    if (!record.is_object() || !record.contains("uid")) {
        consoleLog(std::string_view("La clé UID n'a pas été trouvée dans l'objet JSON."));
        return std::nullopt;
    }
    static constexpr std::array<std::pair<const char*, const char*>, 7> kLines{{
        {"UID: ", "uid"},
        {"title: ", "title"},
        {"description: ", "description"},
        {"location: ", "location"},
        {"imageUrl: ", "imageUrl"},
        {"createdTime: ", "createdTime"},
        {"imageBase64Stringed: ", "imageBase64Stringed"},
    }};
    for (const auto& [label, key] : kLines) {
        const auto it = record.find(key);
        const Json* value = it != record.end() && !it->is_null() ? &*it : nullptr;
        if (value != nullptr && value->is_string()) {
            consoleLog({label, value->get_ref<const std::string&>()}); // the picture is not copied
        } else {
            consoleLog({label, textFormUtf8(value)});
        }
    }
    return record;
}
