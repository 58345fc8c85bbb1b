#pragma once

#include "core/shared_text.h"

// Drops the lead mark, the first character; the result shares the text's buffer. Throws
// std::out_of_range on an empty text.
tarnwell::core::SharedText supprimeGuillemet(const tarnwell::core::SharedText& text);
