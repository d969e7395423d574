// The time to build the bounding hierarchy over a scene's objects, and its
// memory. Usage: bench_hierarchy_bench [benchmark options] scene.dat
// (the scene is parsed once, then the hierarchy is built again and again).
// hierarchy_build/1 builds on one thread, hierarchy_build/N on N, N being
// every hardware thread or, when the environment sets it, ORV_BUILD_THREADS.
#include "core/messages.h"
#include "core/scene.h"
#include "geometry/object_hierarchy.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace orv;

// The parser's progress dots are not wanted among the figures.
struct Silent : Message_Sink {
    void write(Stream, const std::string&) override {}
};

void build(benchmark::State& state) {
    std::size_t bytes = 0, objects = 0;
    for (auto _ : state) {
        const Object_Hierarchy hierarchy(scene().objects, static_cast<int>(state.range(0)));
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
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    if (const char* asked = std::getenv("ORV_BUILD_THREADS")) threads = std::atoi(asked);
    auto* b = benchmark::RegisterBenchmark("hierarchy_build", build)->Unit(benchmark::kMillisecond)->Arg(1);
    if (threads > 1) b->Arg(threads);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
