// Disc images from anywhere, opened from memory through the image layer and
// read as the player reads a disc, through the image's files: every folder
// listed, every file read whole and at an offset; and the sheets beside them.
//
// The input's first byte chooses the layout (its value modulo 8): 0 and 7
// 2048-byte sectors, 1 raw 2352-byte mode-1 sectors, 2 raw mode-2 ones, 3
// mode-2 sectors of 2336 bytes, each followed by the image from sector 16
// on, its system area (always zeros here) put in front, so that the
// fuzzer's bytes all land in the descriptors, records and files; 4 a whole
// Nero image, footer and all; 5 a cdrdao table of contents, laid out over
// files of the sizes its next bytes give. An input that starts with "FILE"
// is a CUE sheet instead, read for its data track.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/discfiles.h"
#include "core/posix/image.h"
#include "core/posix/sheets.h"

namespace {

void ReadEverything(std::shared_ptr<const qm::DiscImage> image)
{
    const std::filesystem::path top = "/discs/fuzz.iso";
    const auto files = qm::ImageFiles(top, std::move(image));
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
                __builtin_trap();  // every name listed is found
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
}

// A table of contents laid out as the image reader would lay it out, over
// files whose sizes the fuzzer chose, and some of its sectors located.
void LayOut(const qm::DataTrack& track, std::string_view sizes)
{
    std::vector<std::uint64_t> files;
    for (std::size_t i = 0; i < track.files.size(); ++i) {
        std::uint64_t size = 0;
        for (std::size_t b = 0; b < 4 && i * 4 + b < sizes.size(); ++b)
            size = size << 8 | std::uint8_t(sizes[i * 4 + b]);
        files.push_back(size << 8);
    }
    for (const qm::SectorFraming& f : track.framings) {
        std::string error;
        const auto map = qm::TrackMap::Make(track, f.frame, files, error);
        if (!map)
            continue;
        if (map->Held() > map->Sectors())
            __builtin_trap();  // never more held than there are
        for (std::uint64_t lsn : {std::uint64_t(0), std::uint64_t(16), map->Held() / 2, map->Held() - 1, map->Held()}) {
            const auto place = map->Locate(lsn);
            if (place.has_value() != (lsn < map->Held()) || (place && place->bytes > f.frame))
                __builtin_trap();
            (void)map->RunFrom(lsn);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string error;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (all.substr(0, 4) == "FILE") {
        (void)qm::ReadCueSheet("/discs/game.cue", all, error);
        return 0;
    }
    const std::string_view rest = all.substr(1);
    std::shared_ptr<qm::DiscImage> image;
    switch (data[0] % 8) {
    case 4: image = qm::DiscImage::NeroFromMemory(std::string(rest), "fuzz.nrg", error); break;
    case 5: {
        // The sheet up to a NUL, the files' sizes after it.
        const std::size_t nul = std::min(rest.find('\0'), rest.size());
        if (const auto track = qm::ReadTocSheet("/discs/game.toc", rest.substr(0, nul), error))
            LayOut(*track, rest.substr(std::min(nul + 1, rest.size())));
        return 0;
    }
    default: {
        static constexpr qm::SectorFraming kFramings[] = {qm::kCookedFraming,   qm::kRawMode1Framing,
                                                          qm::kRawMode2Framing, qm::kMode2Framing};
        const qm::SectorFraming framing = data[0] % 8 < 4 ? kFramings[data[0] % 8] : qm::kCookedFraming;
        std::string bytes(16 * framing.frame, '\0');
        bytes.append(rest);
        image = qm::DiscImage::FromMemory(std::move(bytes), framing, "fuzz.iso", error);
    }
    }
    if (image)
        ReadEverything(std::move(image));
    return 0;
}
