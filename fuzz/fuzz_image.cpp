// Disc images from anywhere: an ISO 9660 image (Joliet, Rock Ridge) or a
// CUE sheet's raw dump, opened from memory through the image layer, every
// folder listed and every file read.
//
// The input's first byte chooses the layout (even: 2048-byte sectors, odd:
// raw 2352-byte mode-1 sectors); the rest is the image from sector 16 on,
// its system area (always zeros here) put in front, so that the fuzzer's
// bytes all land in the descriptors, records and files. An input that
// starts with "FILE" is a CUE sheet instead, read for its data file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/posix/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string error;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (all.substr(0, 4) == "FILE") {
        (void)qm::CueDataFile("/discs/game.cue", std::string(all), error);
        return 0;
    }
    const std::size_t frame = data[0] % 2 ? 2352 : 2048;
    std::string bytes(16 * frame, '\0');
    bytes.append(all.substr(1));
    const auto image = qm::DiscImage::FromMemory(std::move(bytes), frame, "fuzz.iso", error);
    if (!image)
        return 0;
    std::vector<std::string> folders{""};
    std::vector<char> buffer;
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        const auto listing = image->List(folder);
        if (!listing)
            continue;
        for (const qm::FolderEntry& e : listing->entries) {
            const std::string path = folder.empty() ? e.name : folder + "/" + e.name;
            const qm::DiscImage::Entry* entry = image->Find(path);
            if (!entry)
                __builtin_trap();  // every name listed is found
            if (entry->folder) {
                folders.push_back(path);
                continue;
            }
            // As the readers do: nothing larger than they accept is read whole.
            if (entry->size <= (64u << 20)) {
                buffer.resize(entry->size);
                (void)image->Read(*entry, buffer.data());
            }
            char some[100];
            (void)image->ReadAt(*entry, entry->size / 2, some, sizeof some);
        }
    }
    return 0;
}
