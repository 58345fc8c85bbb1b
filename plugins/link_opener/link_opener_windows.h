#pragma once

// The link-opening plug-in's native half for Windows: opens links through the shell.

#include "link_opener.h"

// Opens a web or mail link with the user's default program; false for anything else.
LINK_OPENER_API bool LinkOpenerOpen(const wchar_t* url);
