#pragma once

#include <QPixmap>
#include <QString>

// A picture from the application's assets ("assets/images/..."), scaled to cover `size` (logical
// pixels), centred, with rounded corners; drawn for the screen's pixel ratio.
QPixmap coverPixmap(const QString& assetPath, QSizeF size, double radius, double devicePixelRatio);
