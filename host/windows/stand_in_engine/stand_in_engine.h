#pragma once

// Controls of the stand-in engine, for the tests: what it reports and what it refuses.

#include <windows.h>

#define STAND_IN_API extern "C" __declspec(dllexport)

STAND_IN_API void StandInReset();
STAND_IN_API void StandInSetDpi(UINT dpi);
STAND_IN_API void StandInSetFailView(bool fail);
// The engine answers `message` with `result` (and the host's own handling never sees it).
STAND_IN_API void StandInSetAnswer(UINT message, LRESULT result);
// Every call so far, one line each.
STAND_IN_API const char* StandInCalls();
