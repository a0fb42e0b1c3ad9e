#include "core/bandedread.h"

#include <algorithm>

namespace qm {

void BandedRead::Start(const DiscFiles& files, const std::filesystem::path& file, std::vector<std::uint8_t>& out,
                       int bands, std::size_t maxBytes)
{
    m_out = &out;
    m_got.clear();
    m_pending = 0;
    m_source = files.Open(file, m_error);
    if (!m_source) {
        out.clear();
        return;
    }
    if (m_source->Size() > maxBytes) {
        m_error = FileError::TooLarge;
        m_source.reset();
        out.clear();
        return;
    }
    // A buffer of the same size (a page's background after another) is
    // taken as it is, without clearing it first.
    out.resize(static_cast<std::size_t>(m_source->Size()));
    // Bands of a size worth a thread; a small file is read here and now.
    constexpr std::size_t kBandBytes = std::size_t(128) << 10;
    const std::size_t n = std::clamp<std::size_t>(out.size() / kBandBytes, 1, std::size_t(std::max(bands, 1)));
    m_got.assign(n, 0);
    if (n == 1)
        ReadBand(0);
    else
        m_pending = int(n);
}

std::size_t BandedRead::BandStart(int band) const
{
    return std::size_t(std::uint64_t(m_out->size()) * std::uint64_t(band) / m_got.size());
}

void BandedRead::ReadBand(int band)
{
    const std::size_t from = BandStart(band), to = BandStart(band + 1);
    std::size_t done = 0;
    while (from + done < to) {
        const std::int64_t n = m_source->ReadAt(from + done, m_out->data() + from + done, to - from - done);
        if (n < 0) {
            m_got[std::size_t(band)] = -1;
            return;
        }
        if (n == 0)
            break;  // the file shrank meanwhile
        done += std::size_t(n);
    }
    m_got[std::size_t(band)] = std::int64_t(done);
}

FileError BandedRead::Finish()
{
    m_source.reset();
    m_pending = 0;
    if (m_got.empty())
        return m_error;
    // What was read up to the first band that came short: all there is of a
    // file that shrank meanwhile.
    std::size_t done = 0;
    for (int b = 0; b < int(m_got.size()); ++b) {
        const std::int64_t got = m_got[std::size_t(b)];
        if (got < 0) {
            m_got.clear();
            m_out->clear();
            return FileError::Other;
        }
        done = BandStart(b) + std::size_t(got);
        if (done < BandStart(b + 1))
            break;
    }
    m_got.clear();
    m_out->resize(done);
    return FileError::None;
}

}  // namespace qm
