#include "custom_code/actions/parsing_data_uid.h"

#include "core/console_log.h"
#include "core/json_field.h"
#include "core/wipe.h"

#include <QLoggingCategory>

#include <array>
#include <string>
#include <utility>

using namespace tarnwell::core;

Q_LOGGING_CATEGORY(lcRecordValues, kRecordValuesCategory, QtInfoMsg) // debug, and so the values, off

namespace {

// The length of the value's text form in UTF-16 code units, as the screens count characters.
std::string redacted(std::string_view textForm)
{
    const qsizetype length =
        utf16Length(QByteArrayView(textForm.data(), static_cast<qsizetype>(textForm.size())));
    std::string shown = "[";
    shown += std::to_string(length);
    shown += length == 1 ? " character]" : " characters]";
    return shown;
}

// The decrypted text as a record, with its seven console lines. With `picture`, the picture's
// Base64 (a text without escapes) stays in `utf8` and `picture` says where.
std::optional<Json> acceptRecord(const QByteArray& utf8, std::optional<TextInPlace>* picture)
{
    const std::string_view source(utf8.data(), static_cast<std::size_t>(utf8.size()));
    Json record = picture != nullptr ? parseJsonLeavingText(source, "imageBase64Stringed", *picture)
                                     : parseJson(source);

    if (!record.is_object() || !record.contains("uid")) {
        consoleLog(std::string_view("La clé UID n'a pas été trouvée dans l'objet JSON."));
        wipeJson(record);
        if (picture != nullptr) {
            picture->reset();
        }
        return std::nullopt;
    }
    std::optional<std::string_view> pictureInPlace;
    if (picture != nullptr && *picture) {
        pictureInPlace = source.substr((*picture)->offset, (*picture)->size);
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
    const bool showValues = lcRecordValues().isDebugEnabled();
    for (const auto& [label, key] : kLines) {
        const auto it = record.find(key);
        const Json* value = it != record.end() && !it->is_null() ? &*it : nullptr;
        std::string formed;
        std::string_view textForm;
        if (pictureInPlace && std::string_view(key) == "imageBase64Stringed") {
            textForm = *pictureInPlace;
        } else if (value != nullptr && value->is_string()) {
            textForm = value->get_ref<const std::string&>(); // the picture is not copied
        } else {
            formed = textFormUtf8(value);
            textForm = formed;
        }
        if (showValues) {
            consoleLog({label, textForm});
        } else {
            const std::string shown = value == nullptr ? std::string("null") : redacted(textForm);
            consoleLog({label, shown});
        }
        wipeAndRelease(formed);
    }
    return record;
}

} // namespace

std::optional<Json> parsingDataUid(const SharedText& text)
{
    return acceptRecord(text.toUtf8(), nullptr); // the text's own bytes when it is held as UTF-8
}

std::optional<Json> parsingDataUidLeavingPicture(const QByteArray& utf8, std::optional<TextInPlace>& picture)
{
    return acceptRecord(utf8, &picture);
}
