// Disc images from anywhere: an ISO 9660 image (Joliet, Rock Ridge) or a
// CUE sheet's raw dump, opened from memory through the image layer and read
// as the player reads a disc, through the image's files: every folder
// listed, every file read whole and at an offset.
//
// The input's first byte chooses the layout (even: 2048-byte sectors, odd:
// raw 2352-byte mode-1 sectors); the rest is the image from sector 16 on,
// its system area (always zeros here) put in front, so that the fuzzer's
// bytes all land in the descriptors, records and files. An input that
// starts with "FILE" is a CUE sheet instead, read for its data file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/discfiles.h"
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
    const std::filesystem::path top = "/discs/fuzz.iso";
    const auto files = qm::ImageFiles(top, image);
    std::vector<std::filesystem::path> folders{top};
    std::string content;
    while (!folders.empty()) {
        const std::filesystem::path folder = folders.back();
        folders.pop_back();
        const auto listing = files->List(folder);
        if (!listing)
            continue;
        for (const qm::FolderEntry& e : listing->entries) {
            const std::filesystem::path path = folder / e.name;
            if (e.type == qm::EntryType::Folder) {
                if (!files->Stamp(path))
                    __builtin_trap();  // every folder listed is found
                folders.push_back(path);
                continue;
            }
            const std::optional<std::uint64_t> size = files->Size(path);
            if (!size)
                continue;  // a link, or a name the image cannot hold
            // As the readers do: nothing larger than they accept is read whole.
            (void)files->Read(path, content);
            qm::FileError error = qm::FileError::None;
            if (const auto source = files->Open(path, error)) {
                if (source->Size() != *size)
                    __builtin_trap();  // one size, however it is asked
                char some[100];
                (void)source->ReadAt(*size / 2, some, sizeof some);
            }
        }
    }
    return 0;
}
