// Nero images (.nrg): the disc's sectors as they were read, and at the
// file's end a chain of chunks saying where each track lies and how its
// sectors are framed, found through the footer ("NER5" and a 64-bit offset,
// or "NERO" and a 32-bit one). Every offset and length in the footer and its
// chunks is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/posix/track.h"

namespace qm {

// Reads `n` bytes at `offset` of the image file; false unless all are there.
using ImageBytes = std::function<bool(std::uint64_t offset, char* out, std::size_t n)>;

// Whether a file of `size` bytes ends in a Nero footer.
bool HasNrgFooter(const ImageBytes& read, std::uint64_t size);

// The image's first track (its sectors in the image itself: file 0);
// nullopt with a reason for people when there is no footer, its chunks do
// not fit the file, or its first track holds no data.
std::optional<DataTrack> ReadNrgTrack(const ImageBytes& read, std::uint64_t size, std::string& error);

}  // namespace qm
