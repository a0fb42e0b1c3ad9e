// Decoding a 1024 x 768 background: ours against QImage's own BMP reader.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include "bmp_builder.h"
#include "core/dib.h"

namespace {

const std::string& File(int bits)
{
    static const std::string eight = qm::test::MakeGradientBmp(1024, 768, 8);
    static const std::string twentyFour = qm::test::MakeGradientBmp(1024, 768, 24);
    return bits == 8 ? eight : twentyFour;
}

void BM_OurDecode(benchmark::State& state)
{
    const std::string& file = File(int(state.range(0)));
    qm::DecodedBitmap out;  // reused across loads, as the player does
    for (auto _ : state) {
        qm::DibHandle dib = qm::ReadBitmapFile(file);
        qm::DecodeBitmap(*dib, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_OurDecode)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_QImageDecode(benchmark::State& state)
{
    const std::string& file = File(int(state.range(0)));
    const QByteArray bytes = QByteArray::fromRawData(file.data(), qsizetype(file.size()));
    for (auto _ : state) {
        QImage img = QImage::fromData(bytes, "BMP");
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_QImageDecode)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

// The same, ending in 32-bit pixels as ours does (an 8-bit BMP loads as an
// indexed image).
void BM_QImageDecodeToRgb32(benchmark::State& state)
{
    const std::string& file = File(int(state.range(0)));
    const QByteArray bytes = QByteArray::fromRawData(file.data(), qsizetype(file.size()));
    for (auto _ : state) {
        QImage img = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_QImageDecodeToRgb32)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
