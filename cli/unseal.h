#pragma once

#include "cli_io.h"
#include "core/aes_cbc.h"
#include "core/failure_reason.h"
#include "core/json.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace tarnwell::cli {

// What a user can do about a refused key or ciphertext, in words.
std::string describeAesFailure(const tarnwell::core::AesError& e);

// The exit code of `open` for each reason the road can end early.
int exitCodeFor(tarnwell::core::FailureReason reason);

// The failure as the command reports it: the words both programs use, then `detail` (what
// exactly went wrong, for the curious) in parentheses.
CommandError commandError(int exitCode, const tarnwell::core::Failure& failure,
                          const std::string& detail = {});

// A body through the three unsealing steps, giving the record's bytes as sealed; a failure
// becomes a CommandError that names the reason: for a fetched body with `open`'s exit code for it,
// for a body from a file always kExitUnseal. A body handed over as the only holder of its buffer
// is decrypted inside that buffer.
enum class BodySource { File, Service };
QByteArray unsealBody(tarnwell::core::SharedText body, const QString& secretKey,
                      BodySource source = BodySource::File);

// The record's bytes as JSON, read strictly: bytes that are not UTF-8, or text that is not JSON,
// are a CommandError with the exit code for "not JSON", whichever command reads the record.
tarnwell::core::Json parseRecord(const QByteArray& bytes);

} // namespace tarnwell::cli
