#include "custom_code/actions/parsing_data_uid.h"

#include "core/console_log.h"
#include "core/errors.h"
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

} // namespace

void logRecordLines(const DocumentRecord& record)
{
    std::optional<std::string_view> pictureInPlace;
    if (record.picture) {
        pictureInPlace =
            std::string_view(record.utf8.constData() + record.picture->offset, record.picture->size);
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
        const auto it = record.fields.find(key);
        const Json* value = it != record.fields.end() && !it->is_null() ? &*it : nullptr;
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
}

namespace {

// The decrypted text as a record, with its seven console lines.
std::optional<DocumentRecord> acceptRecord(QByteArray utf8, PictureText picture)
{
    auto record = readDocumentRecord(std::move(utf8), picture);
    if (!record) {
        if (record.error().reason == FailureReason::NotJson) {
            throw FormatError(record.error().detail.toStdString());
        }
        consoleLog(std::string_view("La clé UID n'a pas été trouvée dans l'objet JSON."));
        return std::nullopt;
    }
    logRecordLines(*record);
    return std::move(*record);
}

} // namespace

std::optional<Json> parsingDataUid(const SharedText& text)
{
    auto record = acceptRecord(text.toUtf8(), PictureText::Copied); // the text's own bytes when held as UTF-8
    if (!record) {
        return std::nullopt;
    }
    wipeAndRelease(record->utf8); // only a copy's last holder wipes; the text keeps its own bytes
    return std::move(record->fields);
}

std::optional<DocumentRecord> parsingDataUidLeavingPicture(QByteArray utf8)
{
    return acceptRecord(std::move(utf8), PictureText::LeftInPlace);
}
