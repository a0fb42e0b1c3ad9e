#include "media/MediaCheck.h"

#include "media/MoviePlayer.h"
#include "media/SoundOutput.h"

#include <atomic>
#include <thread>


namespace qm {

std::optional<std::string> CMediaCheck::CheckSound(const DiscFiles& disc, const std::filesystem::path& file)
{
    return CheckSoundFile(disc, file);
}

std::vector<MovieInfo> CMediaCheck::ProbeMovies(const DiscFiles& disc, const std::vector<std::filesystem::path>& files)
{
    std::vector<MovieInfo> out(files.size());
    if (files.empty())
        return out;
    // The first answer loads the movie module; the rest are sought at once.
    out[0] = ProbeMovie(disc, files[0]);
    std::atomic<std::size_t> next{1};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();)
            out[i] = ProbeMovie(disc, files[i]);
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
