#include "custom_code/actions/supprime_debut_fin.h"

#include "core/unsealing.h"

#include <stdexcept>

using namespace tarnwell::core;

SharedText supprimeDebutFin(const SharedText& text)
{
    auto unwrapped = stripWrapper(text);
    if (!unwrapped) {
        throw std::invalid_argument("La chaîne doit avoir au moins 4 caractères");
    }
    return std::move(*unwrapped);
}
