// Picture stripping on any bytes: it never crashes, never makes a picture longer, keeps its format,
// and a second strip of what it gave changes nothing. Seeds: small JPEG, PNG and WebP files.
#include "core/picture_format.h"
#include "core/picture_metadata.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwell::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const StrippedPicture first = stripPictureMetadata(bytes);
    switch (first.outcome) {
    case StrippedPicture::Outcome::Unsupported:
        if (first.bytes != bytes) {
            std::abort(); // an unsupported format comes back as it was
        }
        return 0;
    case StrippedPicture::Outcome::Damaged:
        if (!first.bytes.isEmpty() || first.reason.isEmpty()) {
            std::abort();
        }
        return 0;
    case StrippedPicture::Outcome::Stripped:
        break;
    }
    if (first.bytes.size() > bytes.size() || pictureFormat(first.bytes) != pictureFormat(bytes) ||
        first.format != pictureFormat(bytes)) {
        std::abort();
    }
    const StrippedPicture second = stripPictureMetadata(first.bytes);
    if (second.outcome != StrippedPicture::Outcome::Stripped || second.bytes != first.bytes ||
        !second.removed.isEmpty()) {
        std::abort();
    }
    return 0;
}
