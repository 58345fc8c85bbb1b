#pragma once

#include "tessel/nav/nav.h"

// The router over the application's three routes, shown in `navigator`. It sits above the screens it
// builds, so that the router itself knows none of them.
Router* createRouter(AppStateNotifier& appStateNotifier, QStackedWidget* navigator);
