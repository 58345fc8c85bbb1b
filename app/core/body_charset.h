#pragma once

#include "core/shared_text.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tarnwell::core {

// The charsets a body is read in.
enum class BodyCharset { Utf8, UsAscii, Latin1 };

// The charset a content-type field declares: UTF-8 and US-ASCII by their registered names and
// aliases, ISO-8859-1 without the field and for every other charset. Throws FormatError for a field
// that is not a media type.
BodyCharset bodyCharset(std::optional<QByteArrayView> contentType);

// Why a body is not text in its charset.
inline constexpr char kBodyNotUtf8[] = "the body is not valid UTF-8";
inline constexpr char kBodyNotAscii[] = "the body is not US-ASCII";

// An HTTP body as text under the charset its content-type field declares: UTF-8, US-ASCII or
// ISO-8859-1, the last also without the field and for every other charset. The text shares the
// body's buffer where every character fits in 8 bits. Strict: throws FormatError for a field that
// is not a media type and for bytes the declared charset does not allow.
SharedText decodeBodyText(std::optional<QByteArrayView> contentType, const QByteArray& body);

} // namespace tarnwell::core
