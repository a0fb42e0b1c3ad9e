// Reading a large page: the in-memory index against reading the file again
// for every key, as the platform's per-key reader did.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "core/discfiles.h"
#include "core/page.h"
#include "core/profile.h"
#include "temp_tree.h"

namespace {

// A page of 200 element sections (120 buttons, 40 texts, 40 movies).
std::string BigPage()
{
    std::string general = "[General]\nWave=theme.wav\nLoop=1\nBackground=bg.bmp\nAutoClose=0\n";
    std::string sections;
    auto add = [&](const std::string& listKey, int n, const std::string& body) {
        const std::string name = listKey + "Section" + std::to_string(n);
        general += listKey + std::to_string(n) + "=" + name + "\n";
        sections += "\n[" + name + "]\n" + body;
    };
    for (int i = 1; i <= 120; ++i)
        add("Button", i,
            "X=" + std::to_string(i) + "\nY=20\nCX=120\nCY=40\nUp=up.bmp\nDown=down.bmp\nHilite=hi.bmp\n"
            "target=page" + std::to_string(i) + ".qmk\nbookmark=1\n");
    for (int i = 1; i <= 40; ++i)
        add("Text", i, "X=300\nY=60\nCX=280\nCY=200\nPath=notes.txt\n");
    for (int i = 1; i <= 40; ++i)
        add("Movie", i, "IsAVI=1\nX=40\nY=60\nCX=240\nCY=180\nPath=intro.avi\nWaitAfter=2\ntarget=GoBack\n");
    for (int i = 1; i <= 10; ++i)
        general += "BookMark" + std::to_string(i) + "=" + std::to_string(i * 100) + "\n";
    return general + sections;
}

// Every read the loader makes, each answered from a freshly read and parsed
// file: what per-key reads of the file cost.
class RereadingProfile {
public:
    explicit RereadingProfile(std::filesystem::path p) : m_path(std::move(p)) {}
    qm::ProfileFile Load() const
    {
        std::string bytes;
        qm::FolderFiles()->Read(m_path, bytes);
        return qm::ProfileFile::Parse(bytes);
    }

private:
    std::filesystem::path m_path;
};

void BM_PageReadThroughIndex(benchmark::State& state)
{
    qm::test::TempTree tree;
    auto path = tree.Write("Data/big.qmk", BigPage());
    for (auto _ : state) {
        std::string bytes;
        qm::FolderFiles()->Read(path, bytes);
        qm::PageModel m = qm::ReadPage(qm::ProfileFile::Parse(bytes), qm::ProfileFile());
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_PageReadThroughIndex)->Unit(benchmark::kMicrosecond);

// The (section, key) pairs the loader reads for BigPage(), in its order.
std::vector<std::pair<std::string, std::string>> LoaderReads()
{
    std::vector<std::pair<std::string, std::string>> reads;
    auto general = [&](const std::string& key) { reads.emplace_back("General", key); };
    for (const char* k : {"Wave", "Loop", "Background", "AutoClose"})
        general(k);
    auto list = [&](const std::string& listKey, int count, std::initializer_list<const char*> keys) {
        for (int i = 1; i <= count + 1; ++i) {  // the last read finds the end
            general(listKey + std::to_string(i));
            if (i <= count)
                for (const char* k : keys)
                    reads.emplace_back(listKey + "Section" + std::to_string(i), k);
        }
    };
    list("Button", 120, {"X", "Y", "CX", "CY", "Up", "Down", "Hilite", "target", "run", "target2", "URL", "bookmark"});
    for (int i = 1; i <= 11; ++i)
        general("BookMark" + std::to_string(i));
    list("Text", 40, {"X", "Y", "CX", "CY", "Path"});
    list("Movie", 40, {"IsAVI", "X", "Y", "CX", "CY", "Path", "Loop", "WaitBefore", "WaitAfter", "CloseAfter", "target"});
    return reads;
}

void BM_PageReadRereadingPerKey(benchmark::State& state)
{
    qm::test::TempTree tree;
    auto path = tree.Write("Data/big.qmk", BigPage());
    RereadingProfile reread(path);
    const auto reads = LoaderReads();
    for (auto _ : state) {
        for (const auto& [section, key] : reads) {
            qm::ProfileFile f = reread.Load();
            benchmark::DoNotOptimize(f.GetString(section, key));
        }
    }
    state.counters["reads"] = double(reads.size());
}
BENCHMARK(BM_PageReadRereadingPerKey)->Unit(benchmark::kMillisecond);

}  // namespace
