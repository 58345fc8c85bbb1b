#include "custom_code/actions/supprime_debut_fin.h"

#include <stdexcept>

QString supprimeDebutFin(QString text)
{
    if (text.size() < 4) {
        throw std::invalid_argument("La chaîne doit avoir au moins 4 caractères");
    }
    // In place: a body of tens of megabytes is not copied when the caller hands it over.
    text.chop(2);
    text.remove(0, 2);
    return text;
}
