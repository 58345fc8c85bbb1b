// Prints what ReadCommandLine gives for this process's command line: one line per entry, in hex.
#include "console_utils.h"

#include <cstdio>

int wmain()
{
    for (const std::string& argument : ReadCommandLine()) {
        for (const unsigned char c : argument) {
            std::printf("%02x", c);
        }
        std::printf("\n");
    }
    return 0;
}
