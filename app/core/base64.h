#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

// Strict Base64 decoding of text, as Qt's decoder does it with AbortOnBase64DecodingErrors, but in
// slices so that a multi-megabyte text never needs a whole 8-bit copy beside it. Nothing (no
// value) when the text is not valid Base64 under `options`; an empty text decodes to no bytes.
std::optional<QByteArray> decodeBase64(QStringView text,
                                       QByteArray::Base64Options options = QByteArray::Base64Encoding);

// A picture carried as Base64 text: the standard alphabet, or the URL-safe one, with complete
// padding (a length that is a multiple of four). Anything else, blanks and line breaks included,
// gives nothing.
std::optional<QByteArray> decodePictureBase64(QByteArrayView text);
