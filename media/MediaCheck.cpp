#include "media/MediaCheck.h"

#include "media/MoviePlayer.h"

#include <atomic>
#include <thread>

#include <sndfile.h>

#include "core/posix/fileio.h"

namespace qm {

std::optional<std::string> CMediaCheck::CheckSound(const std::filesystem::path& file)
{
    // The player's own opening and checks, then every sample read once.
    int fd = -1;
    if (const FileError e = OpenDiscFile(file, fd); e != FileError::None)
        return std::string(FileErrorReason(e));
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr)
        return std::string(sf_error_number(sf_error(nullptr)));
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(f);
        return std::string("no samples, or a rate or channel count no sound has");
    }
    std::vector<short> buffer(std::size_t(4096) * std::size_t(info.channels));
    while (sf_readf_short(f, buffer.data(), 4096) > 0) {
    }
    std::optional<std::string> problem;
    if (const int err = sf_error(f); err != SF_ERR_NO_ERROR)
        problem = std::string(sf_error_number(err));
    sf_close(f);
    return problem;
}

std::vector<MovieInfo> CMediaCheck::ProbeMovies(const std::vector<std::filesystem::path>& files)
{
    std::vector<MovieInfo> out(files.size());
    if (files.empty())
        return out;
    // The first answer loads the movie module; the rest are sought at once.
    out[0] = ProbeMovie(files[0]);
    std::atomic<std::size_t> next{1};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();)
            out[i] = ProbeMovie(files[i]);
    };
    const std::size_t threads =
        std::min<std::size_t>(files.size() - 1, std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    return out;
}

}  // namespace qm
