#pragma once

#include <QByteArray>
#include <QtGlobal>

// One JPEG segment: the marker, the big-endian length (which counts itself), the payload.
inline QByteArray jpegSegment(quint8 marker, const QByteArray& payload)
{
    const auto length = static_cast<quint16>(payload.size() + 2);
    QByteArray segment("\xFF");
    segment += char(marker);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    return segment;
}
