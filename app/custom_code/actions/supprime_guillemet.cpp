#include "custom_code/actions/supprime_guillemet.h"

#include <stdexcept>

using namespace tarnwell::core;

SharedText supprimeGuillemet(const SharedText& text)
{
    if (text.isEmpty()) {
        throw std::out_of_range("an empty text has no lead mark to remove");
    }
    return text.sliced(1);
}
