// The entry points the engine looks up in the application library. Nothing thrown inside may
// cross them: the engine is C, so a failure is logged here and goes no further.
#include "main.h"

#include "tessel/tessel_widget_util.h"

#include <exception>

#ifdef _WIN32
#define APP_EXPORT __declspec(dllexport)
#else
#define APP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
APP_EXPORT void vellum_plugin_registrant()
{
    try {
        registerPlugins();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}

APP_EXPORT void vellum_entry_main(int, const char* const*)
{
    try {
        appMain();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
}
