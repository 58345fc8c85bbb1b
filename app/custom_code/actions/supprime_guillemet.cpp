#include "custom_code/actions/supprime_guillemet.h"

#include <stdexcept>

QString supprimeGuillemet(QString text)
{
    if (text.isEmpty()) {
        throw std::out_of_range("an empty text has no lead mark to remove");
    }
    text.remove(0, 1);
    return text;
}
