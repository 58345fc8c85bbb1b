#pragma once

#include "core/aes_cbc.h"

#include <QString>

#include <string>

// What a user can do about a refused key or ciphertext, in words.
std::string describeAesFailure(const AesError& e);

// A fetched body through the three unsealing steps; a failure becomes a CommandError that names
// the step and the reason.
QString unsealBody(QString body, const QString& secretKey);
