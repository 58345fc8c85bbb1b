#pragma once

#include "core/aes_cbc.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QString>

#include <string>

// What a user can do about a refused key or ciphertext, in words.
std::string describeAesFailure(const AesError& e);

// A fetched body through the three unsealing steps, to the record text as UTF-8; a failure
// becomes a CommandError that names the step and the reason. A body handed over as the only
// holder of its buffer is decrypted inside that buffer.
QByteArray unsealBody(SharedText body, const QString& secretKey);
