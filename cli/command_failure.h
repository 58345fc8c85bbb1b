#pragma once

#include "cli_io.h"
#include "core/failure_reason.h"
#include "core/result.h"

namespace tarnwell::cli {

// The exit code for each reason the road can end early (see exit_codes.h).
int exitCodeFor(tarnwell::core::FailureReason reason);

// The failure as the command reports it: the words both programs use, then the detail in
// parentheses, with the exit code for its reason.
CommandError commandError(const tarnwell::core::Failure& failure);

// The value of a step of the road, or its failure raised as the command's error.
template <class T> T valueOrExit(tarnwell::core::Result<T> result)
{
    if (!result) {
        throw commandError(result.error());
    }
    return std::move(*result);
}

} // namespace tarnwell::cli
