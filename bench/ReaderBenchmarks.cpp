// The JCAMP-DX reader on the shapes that once took time growing with the square of the file, against
// a plain spectrum of about the same size: every reader's time grows in proportion to the file's size.
//
//   Reader/NestedBlocks        300,000 blocks of "##TITLE=x", "##XYDATA=(X++(Y..Y))" and one data line
//                              after a block of "##DATA TYPE=NMR FID" (11 MB; refused, as it holds no
//                              axis); once 6 minutes
//   Reader/NtuplesPages        an NTUPLES table of 100,000 symbols and 10,000 pages (2 MB; refused: no
//                              page holds a real part); once 30 seconds
//   Reader/PlainXyData         an XYDATA spectrum of 1,000,000 points in plain numbers (11 MB)
//   Ratio/NestedBlocks:PlainXyData, Ratio/NtuplesPages:PlainXyData   CPU time of the shape against the
//                              plain spectrum, scaled to the same number of bytes
#include <benchmark/benchmark.h>

#include <string>

#include "SweepFixtures.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"

namespace {

using namespace velq::bench;

std::string NestedBlocks()
{
    std::string text = "##TITLE=a\n##JCAMP-DX=5.01\n##DATA TYPE=NMR FID\n";
    for (int i = 0; i < 300'000; ++i)
        text += "##TITLE=x\n##XYDATA=(X++(Y..Y))\n1 2 3\n";
    return text;
}

std::string NtuplesPages()
{
    std::string names, symbols, pages;
    for (int i = 0; i < 100'000; ++i) {
        names += (i ? ", V" : "V") + std::to_string(i);
        symbols += (i ? ", S" : "S") + std::to_string(i);
    }
    for (int i = 0; i < 10'000; ++i)
        pages += "##PAGE=N=" + std::to_string(i) + "\n##DATA TABLE=(X++(I..I)), XYDATA\n";
    return "##TITLE=t\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##NTUPLES=NMR SPECTRUM\n##VAR_NAME=" + names +
           "\n##SYMBOL=" + symbols + "\n" + pages + "##END NTUPLES=\n##END=\n";
}

std::string PlainXyData()
{
    std::string text = "##TITLE=plain\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##XUNITS=HZ\n##FIRSTX=0\n"
                       "##LASTX=999999\n##YFACTOR=1\n##NPOINTS=1000000\n##XYDATA=(X++(Y..Y))\n";
    for (int line = 0; line < 100'000; ++line) {
        text += std::to_string(line * 10);
        for (int k = 0; k < 10; ++k)
            text += " " + std::to_string(100000 + (line * 7 + k * 13) % 900000);
        text += '\n';
    }
    return text + "##END=\n";
}

// Reads the text as a measured spectrum, whether the reader takes or refuses it; per byte of the text,
// so that shapes of other sizes compare.
class ReadTask {
public:
    explicit ReadTask(std::string text) : text_(std::move(text)) {}
    void operator()()
    {
        try {
            benchmark::DoNotOptimize(velq::ParseMeasuredSpectrum(text_, "bench.jdx"));
        } catch (const velq::FileFormatError&) {
        }
    }
    std::size_t size() const { return text_.size(); }

private:
    std::string text_;
};

template <std::string (*Shape)()> void BM_Read(benchmark::State& run)
{
    ReadTask task(Shape());
    RunTask(run, task);
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * task.size()));
}
BENCHMARK(BM_Read<NestedBlocks>)->Name("Reader/NestedBlocks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<NtuplesPages>)->Name("Reader/NtuplesPages")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<PlainXyData>)->Name("Reader/PlainXyData")->Unit(benchmark::kMillisecond);

// The time of a shape per byte over that of the plain spectrum per byte.
template <std::string (*Shape)()> void BM_RatioToPlain(benchmark::State& run)
{
    ReadTask shape(Shape());
    ReadTask plain(PlainXyData());
    RunPaired(run, shape, plain);
    const double bytes = static_cast<double>(plain.size()) / static_cast<double>(shape.size());
    for (const char* counter : {"ratio", "fastestRatio"})
        run.counters[counter] = run.counters[counter].value * bytes;
}
BENCHMARK(BM_RatioToPlain<NestedBlocks>)->Name("Ratio/NestedBlocks:PlainXyData")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToPlain<NtuplesPages>)->Name("Ratio/NtuplesPages:PlainXyData")->Unit(benchmark::kMillisecond);

} // namespace
