// A disc file's bytes, read at any offset, wherever the file lies: in a
// folder or inside a disc image (the disc's files open it: core/discfiles).
// Media decoders read through it instead of opening paths, so a movie plays
// from an image as from a folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `n` bytes at `offset` into `out`: the count read (short only at
    // the end of the file), or -1 when the read failed.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) = 0;
};

}  // namespace qm
