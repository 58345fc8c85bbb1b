// The entry points the engine looks up in the application library.
#include "main.h"

extern "C" {
__attribute__((visibility("default"))) void vellum_plugin_registrant()
{
    registerPlugins();
}

__attribute__((visibility("default"))) void vellum_entry_main(int, const char* const*)
{
    appMain();
}
}
