#include "custom_code/actions/supprime_debut_fin.h"

#include <stdexcept>

using namespace tarnwell::core;

SharedText supprimeDebutFin(const SharedText& text)
{
    if (text.size() < 4) {
        throw std::invalid_argument("La chaîne doit avoir au moins 4 caractères");
    }
    return text.sliced(2, text.size() - 4);
}
