#pragma once

#include <QString>

namespace tarnwell::core {

// A file name (without folder and extension) made from a record's title: no path separators,
// control or invisible formatting characters, characters or names that Windows reserves, no
// leading or trailing blanks and dots, at most kMaxPictureBaseName characters (never half an
// emoji). "picture" when nothing is left.
inline constexpr qsizetype kMaxPictureBaseName = 100;
QString safePictureBaseName(const QString& title);
// The same rules for any text, with `fallback` when nothing is left.
QString safeFileBaseName(const QString& text, const QString& fallback);

} // namespace tarnwell::core
