#pragma once

namespace tarnwell::cli {

// Exit codes of the tarnwell command, shown by --help and in the README.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,     // an unexpected internal failure
    kExitUsage = 2,       // wrong arguments
    kExitUnreadable = 3,  // an input or key file cannot be read, or output cannot be written
    kExitUnseal = 4,      // the body cannot be unwrapped or decrypted (wrong key or damaged data)
    kExitBadQuery = 5,    // the JSONPath query is not valid
    kExitNotJson = 6,     // the record is not JSON
    kExitHttpError = 7,   // the storage service answered with an HTTP error status
    kExitUnreachable = 8, // the storage service could not be reached, or did not answer in time
    kExitNotDocument = 9, // the record is not a document record, or has no readable picture, or its
                          // picture's metadata cannot be removed (not JPEG, PNG or WebP, or damaged)
};

inline constexpr char kExitCodesHelp[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  unexpected internal failure\n"
    "  2  wrong arguments\n"
    "  3  an input or key file cannot be read (or is over 256 MiB), or output\n"
    "     cannot be written\n"
    "  4  the key is wrong or cannot be used (for unseal: the body cannot be\n"
    "     unwrapped or decrypted)\n"
    "  5  the JSONPath query is not valid, or needs more than a query may take\n"
    "  6  the record is not JSON\n"
    "  7  the storage service answered with an HTTP error status\n"
    "  8  the storage service could not be reached or did not answer in time, or\n"
    "     its answer was incomplete or damaged, or over 256 MiB\n"
    "  9  the record is not a document record, or has no readable picture, or a\n"
    "     picture's metadata cannot be removed (not JPEG, PNG or WebP, or damaged)\n";

} // namespace tarnwell::cli
