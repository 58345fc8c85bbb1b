#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

// Freed heap memory is overwritten, so that a record's texts do not outlive the screen that showed
// them in memory (a core dump, swap). The toolkit's text layout frees copies of every shown text
// without wiping them; the allocator overwrites each freed block when asked to (its perturb byte),
// but a block that goes to its per-thread cache first is skipped, so that cache is switched off.
// These are glibc tunables, read only as a program starts: the program starts itself once more
// with them set, before anything else is done.
inline constexpr std::string_view kFreedMemoryTunables =
    "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0";

inline void restartWithFreedMemoryWiped(char** argv)
{
#if defined(__GLIBC__)
    const char* const set = std::getenv("GLIBC_TUNABLES");
    std::string tunables = set != nullptr ? set : "";
    if (tunables.ends_with(kFreedMemoryTunables)) {
        // Started again with them: the programs this one starts get the user's own setting back.
        tunables.resize(tunables.size() - kFreedMemoryTunables.size());
        if (tunables.ends_with(':')) {
            tunables.pop_back();
        }
        if (tunables.empty()) {
            unsetenv("GLIBC_TUNABLES");
        } else {
            setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
        }
        return;
    }
    const std::string ours = (tunables.empty() ? "" : tunables + ":") + std::string(kFreedMemoryTunables);
    setenv("GLIBC_TUNABLES", ours.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fputs("tarnwell: could not start again with freed memory overwritten; going on without\n", stderr);
    if (set != nullptr) {
        setenv("GLIBC_TUNABLES", set, 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}
