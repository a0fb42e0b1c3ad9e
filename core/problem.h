// Why a file a page needs cannot be used, as the trace and the messages
// report it.
#pragma once

#include <string>

#include "core/fileerror.h"
#include "core/trace.h"

namespace qm {

struct FileProblem {
    ProblemReason reason = ProblemReason::Unreadable;
    std::string detail;  // the system's or the decoder's words, where there are some
};

// The reason for a file that could not be read.
inline ProblemReason ProblemReasonOf(FileError error)
{
    return error == FileError::NotFound    ? ProblemReason::Missing
           : error == FileError::Truncated ? ProblemReason::Truncated
                                           : ProblemReason::Unreadable;
}

}  // namespace qm
