// Script vertex buffers. Submission: vertex_submit of a 100,000-vertex buffer against copying
// the same bytes into the vertex builder directly (target: within 2x). Writing: one million
// vertices through the release-mode writers against the checked set, called the way game
// code calls them (target: the fast set at least 2x faster). No device is started, so
// batches are formed and dropped at flush: the engine's own share, as in the builder bench.
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_builder.h"
#include "gfx/vertex_format.h"
#include "value/rvalue.h"
#include "vm/function_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

BuiltinHandler Handler(const char* name)
{
    int32_t id = -1;
    Function_Find(name, &id);
    BuiltinHandler handler = nullptr;
    const char* rowName = nullptr;
    int32_t argc = 0;
    Function_GetInfo(id, &rowName, &handler, &argc);
    return handler;
}

RValue Call(const char* name, int argc, RValue* args)
{
    RValue result = RValue_MakeUndefined();
    Handler(name)(result, nullptr, nullptr, argc, args);
    return result;
}

// Registers the built-ins once and makes a (position, colour, texcoord) format.
double Format()
{
    static const double format = [] {
        VertexFormat_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        Call("vertex_format_begin", 0, nullptr);
        for (const char* adder :
             {"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"})
            Call(adder, 0, nullptr);
        return Call("vertex_format_end", 0, nullptr).real;
    }();
    return format;
}

// Writes `vertices` vertices into buffer `id` with the handlers as they are bound now.
void WriteVertices(double id, int vertices)
{
    const BuiltinHandler position = Handler("vertex_position");
    const BuiltinHandler colour = Handler("vertex_colour");
    const BuiltinHandler texcoord = Handler("vertex_texcoord");
    RValue begin[2] = {RValue_MakeReal(id), RValue_MakeReal(Format())};
    Call("vertex_begin", 2, begin);
    RValue args[3] = {RValue_MakeReal(id), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue result = RValue_MakeUndefined();
    for (int i = 0; i < vertices; i++) {
        args[1].real = double(i & 255);
        args[2].real = double(i >> 8);
        position(result, nullptr, nullptr, 3, args);
        args[1].real = 16777215.0;
        args[2].real = 1.0;
        colour(result, nullptr, nullptr, 3, args);
        args[1].real = 0.5;
        args[2].real = 0.5;
        texcoord(result, nullptr, nullptr, 3, args);
    }
    Call("vertex_end", 1, begin);
}

// Writing with the checked set (range 1 = 1) or the release-mode set (0).
void BM_Write(benchmark::State& state)
{
    Format();
    VertexBuffer_SelectHandlers(state.range(1) != 0);
    const double id = VertexBuffer_Create(uint32_t(state.range(0)) * 20);
    for (auto _ : state)
        WriteVertices(id, int(state.range(0)));
    VertexBuffer_SelectHandlers(true);
    VertexBuffer_Delete(int(id));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SubmitBuffer(benchmark::State& state)
{
    const double id = VertexBuffer_Create(uint32_t(state.range(0)) * 20);
    WriteVertices(id, int(state.range(0)));
    VertexBuffer* buffer = VertexBuffer_Get(int(id));
    for (auto _ : state) {
        VertexBuffer_Submit(buffer, kPrimTriangleList, nullptr);
        VertexBuilder_Flush();
    }
    VertexBuffer_Delete(int(id));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same bytes reserved and copied straight into the builder, in the same pieces.
void BM_CopyIntoBuilder(benchmark::State& state)
{
    const double id = VertexBuffer_Create(uint32_t(state.range(0)) * 20);
    WriteVertices(id, int(state.range(0)));
    const VertexBuffer* buffer = VertexBuffer_Get(int(id));
    const int count = buffer->vertexCount, piece = 16383;
    for (auto _ : state) {
        for (int first = 0; first < count; first += piece) {
            const int n = std::min(piece, count - first);
            void* out = VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, uint32_t(Format()), n);
            std::memcpy(out, buffer->data + size_t(first) * 20, size_t(n) * 20);
        }
        VertexBuilder_Flush();
    }
    VertexBuffer_Delete(int(id));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Write)
    ->ArgNames({"vertices", "checked"})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitBuffer)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyIntoBuilder)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
