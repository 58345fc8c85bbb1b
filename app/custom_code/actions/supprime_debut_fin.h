#pragma once

#include <QString>

// Drops the two leading and the two trailing wrapper characters of a fetched body.
// Throws std::invalid_argument with "La chaîne doit avoir au moins 4 caractères" below 4 characters.
QString supprimeDebutFin(QString text);
