#pragma once

#include <QString>

// Drops the lead mark, the first character. Throws std::out_of_range on an empty text.
QString supprimeGuillemet(QString text);
