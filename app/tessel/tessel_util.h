#pragma once

// The toolkit's utilities for screens: JSONPath lookups with the text form of their results, and
// the console lines. Both live in the widget-free core.
#include "core/console_log.h"
#include "core/json_field.h"
