#include "custom_code/actions/supprime_guillemet.h"

#include "core/unsealing.h"

#include <stdexcept>

using namespace tarnwell::core;

SharedText supprimeGuillemet(const SharedText& text)
{
    auto payload = stripLeadMark(text);
    if (!payload) {
        throw std::out_of_range("an empty text has no lead mark to remove");
    }
    return std::move(*payload);
}
