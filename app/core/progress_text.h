#pragma once

#include <QString>

namespace tarnwell::core {

// How much of a body has arrived, in the words both programs show: "12 of 35 MB".
inline QString progressText(qint64 received, qint64 total)
{
    const auto megabytes = [](qint64 bytes) { return QString::number((bytes + 500'000) / 1'000'000); };
    return QStringLiteral("%1 of %2 MB").arg(megabytes(received), megabytes(total));
}

// Only a body this large takes long enough for a count to help.
inline constexpr qint64 kProgressShownFrom = qint64{1} << 20;

} // namespace tarnwell::core
