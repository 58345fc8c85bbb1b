#pragma once

#include "core/json.h"
#include "core/shared_text.h"


#include <optional>

// Accepts the decrypted text as a document record: a JSON object with the key "uid" (whatever its
// value). Logs the record's seven known fields, one console line each, and returns the object.
// Any other JSON logs the rejection line and gives nothing; text that is not JSON throws
// FormatError and logs nothing.
std::optional<Json> parsingDataUid(const SharedText& text);
