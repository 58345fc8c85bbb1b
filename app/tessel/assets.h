#pragma once

#include <QPixmap>
#include <QString>

// A picture from the application's assets ("assets/images/..."), scaled to cover `size` (logical
// pixels), centred, with rounded corners, drawn `inset` pixels in from the edges of a transparent
// box of `size` plus the inset on each side; made for the screen's pixel ratio. Each asset is read
// from disk once, and each result is kept, so a resize costs no decoding.
QPixmap coverPixmap(const QString& assetPath, QSizeF size, double radius, double devicePixelRatio,
                    double inset = 0);
