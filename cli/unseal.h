#pragma once

#include "core/aes_cbc.h"
#include "core/json.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QString>

#include <string>

// What a user can do about a refused key or ciphertext, in words.
std::string describeAesFailure(const AesError& e);

// A fetched body through the three unsealing steps, giving the record's bytes as sealed; a failure
// becomes a CommandError that names the step and the reason. A body handed over as the only
// holder of its buffer is decrypted inside that buffer.
QByteArray unsealBody(SharedText body, const QString& secretKey);

// The record's bytes as JSON, read strictly: bytes that are not UTF-8, or text that is not JSON,
// are a CommandError with the exit code for "not JSON", whichever command reads the record.
Json parseRecord(const QByteArray& bytes);
