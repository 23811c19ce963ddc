// Loading DXF drawings with Sketra: entities per second and MB/s for drawings of 10^4 to 10^6
// LINE, LWPOLYLINE or ARC entities that the benchmark writes itself, and, as the baseline from
// the same run, a pass that only reads the file and splits its code/value pairs.
// sketra_load_bench [drawing.dxf] [benchmark flags]: with a path, times that file alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dxf_file.h"
#include "dxf_pairs.h"
#include "sketra.h"

namespace {

enum class Kind { Line, LwPolyline, Arc };
constexpr long kLargeDrawing = 1000000;  // entities
const char* const kKindNames[] = {"LINE", "LWPOLYLINE", "ARC"};

// One entity as a DXF writer puts it: layer, handle-free, coordinates with 6 decimals.
void AppendEntity(std::string& out, Kind kind, long i) {
  char buf[256];
  const double x = static_cast<double>(i % 1000), y = static_cast<double>(i / 1000);
  switch (kind) {
    case Kind::Line:
      std::snprintf(buf, sizeof buf, "  0\nLINE\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n%.6f\n 31\n0.0\n",
                    x, y, x + 0.75, y + 0.5);
      break;
    case Kind::LwPolyline:
      std::snprintf(buf, sizeof buf,
                    "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n1\n 10\n%.6f\n 20\n%.6f\n 10\n%.6f\n 20\n%.6f\n"
                    " 10\n%.6f\n 20\n%.6f\n 10\n%.6f\n 20\n%.6f\n",
                    x, y, x + 0.5, y, x + 0.5, y + 0.5, x, y + 0.5);
      break;
    case Kind::Arc:
      std::snprintf(buf, sizeof buf, "  0\nARC\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n1.0\n 50\n0.0\n 51\n90.0\n",
                    x, y);
      break;
  }
  out += buf;
}

std::string Scratch() {
  const char* dir = std::getenv("TMPDIR");
  return (std::filesystem::path(dir && *dir ? dir : "/tmp") / "sketra_load_bench").string();
}

// The drawing's file, written on first use.
const std::string& DrawingFile(Kind kind, long entities) {
  static std::map<std::pair<int, long>, std::string> files;
  std::string& path = files[{static_cast<int>(kind), entities}];
  if (!path.empty()) return path;
  std::filesystem::create_directories(Scratch());
  path = Scratch() + "/" + kKindNames[static_cast<int>(kind)] + "_" + std::to_string(entities) + ".dxf";
  std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$EXTMIN\n 10\n-1e20\n 20\n-1e20\n  0\nENDSEC\n"
                     "  0\nSECTION\n  2\nENTITIES\n";
  for (long i = 0; i < entities; ++i) AppendEntity(text, kind, i);
  text += "  0\nENDSEC\n  0\nEOF\n";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The baseline: read the file, split every pair, count the entities of ENTITIES.
long SplitPairs(const std::string& path, size_t* bytes) {
  std::string text;
  sketra::ReadWholeFile(path.c_str(), text);  // the read the loader makes
  *bytes = text.size();
  sketra::CDxfPairReader reader(text);
  sketra::DxfPair p;
  long entities = 0;
  bool inEntities = false;
  while (reader.Next(p) == sketra::PairStatus::Pair) {
    if (p.code == 2 && p.value == "ENTITIES") inEntities = true;
    if (p.code != 0 || !inEntities) continue;
    if (p.value == "ENDSEC") inEntities = false;
    else ++entities;
  }
  return entities;
}

void Report(benchmark::State& state, long entities, size_t bytes) {
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void TimeLoad(benchmark::State& state, const std::string& path) {
  size_t bytes = 0;
  const long entities = SplitPairs(path, &bytes);
  for (auto _ : state) {
    SK_Init();
    if (SK_LoadDXFFile(path.c_str()) != SK_OK) {
      state.SkipWithError("the drawing does not load");
      return;
    }
    benchmark::DoNotOptimize(SK_GetNodeLenth());
  }
  Report(state, entities, bytes);
}

void TimeSplit(benchmark::State& state, const std::string& path) {
  size_t bytes = 0;
  long entities = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entities = SplitPairs(path, &bytes));
  Report(state, entities, bytes);
}

void RegisterGenerated() {
  const char* maxText = std::getenv("SKETRA_BENCH_MAX");
  const long max = maxText ? std::atol(maxText) : 1000000;
  for (int k = 0; k < 3; ++k) {
    for (long n = 10000; n <= max; n *= 10) {
      const Kind kind = static_cast<Kind>(k);
      const std::string name = std::string(kKindNames[k]) + "/" + std::to_string(n);
      auto* load = benchmark::RegisterBenchmark(("Load/" + name).c_str(), [kind, n](benchmark::State& s) {
        TimeLoad(s, DrawingFile(kind, n));
      });
      auto* split = benchmark::RegisterBenchmark(("SplitPairs/" + name).c_str(), [kind, n](benchmark::State& s) {
        TimeSplit(s, DrawingFile(kind, n));
      });
      for (auto* b : {load, split}) {
        b->Unit(benchmark::kMillisecond);
        // The largest drawings take seconds a pass: a few passes keep the plain run short.
        if (n >= kLargeDrawing) b->Iterations(2);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument that is not a flag names a drawing to time instead of the generated ones.
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    const std::string path = argv[1];
    args.erase(args.begin() + 1);
    benchmark::RegisterBenchmark("Load/file", [path](benchmark::State& s) { TimeLoad(s, path); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SplitPairs/file", [path](benchmark::State& s) { TimeSplit(s, path); })
        ->Unit(benchmark::kMillisecond);
  } else {
    RegisterGenerated();
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
