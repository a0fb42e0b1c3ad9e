// Why a disc file could not be read, in the categories the player reports:
// the same words whether the file lies in a folder or inside an image.
#pragma once

namespace qm {

enum class FileError {
    None,
    NotFound,          // no such file, or a folder on the way is missing
    InvalidPath,       // the name cannot be a path here (too long, bad bytes)
    AccessDenied,      // no permission, or it is a folder
    SharingViolation,  // busy
    TooLarge,          // larger than the caller accepts
    NotRegularFile,    // a FIFO, device or socket: never read from a disc
    Truncated,         // its data lies past the end of a disc image cut short
    Other,             // any other read failure
};

// "missing" for NotFound, "truncated" for Truncated, "unreadable" for every
// other failure (and "" for None): the words a trace gives as the reason of
// a problem.
inline const char* FileErrorReason(FileError error)
{
    switch (error) {
    case FileError::None: return "";
    case FileError::NotFound: return "missing";
    case FileError::Truncated: return "truncated";
    default: return "unreadable";
    }
}

}  // namespace qm
