// The time to build the bounding hierarchy over a scene's objects, and its
// memory. Usage: bench_hierarchy_bench [benchmark options] scene.dat
// (the scene is parsed once, then the hierarchy is built again and again).
#include "core/messages.h"
#include "core/scene.h"
#include "geometry/object_hierarchy.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace orv;

// The parser's progress dots are not wanted among the figures.
struct Silent : Message_Sink {
    void write(Stream, const std::string&) override {}
};

void build(benchmark::State& state) {
    std::size_t bytes = 0, objects = 0;
    for (auto _ : state) {
        const Object_Hierarchy hierarchy(scene().objects);
        bytes = hierarchy.memory_bytes();
        objects = hierarchy.object_count();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["bytes_per_object"] = objects ? static_cast<double>(bytes) / objects : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s [benchmark options] scene.dat\n", argv[0]);
        return 2;
    }
    Silent silent;
    set_message_sink(&silent);
    open_tokenizer(argv[1]);
    parse_scene(scene());
    close_tokenizer();
    benchmark::RegisterBenchmark("hierarchy_build", build)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
