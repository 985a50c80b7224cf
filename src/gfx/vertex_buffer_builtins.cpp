// vertex_buffer_builtins.cpp: the vertex_* built-ins. The writers come in two sets: the
// checked set validates every call and places each value at its element by usage and type,
// so elements may come in any order; the fast set (release mode) writes each value where the
// next element would be and checks nothing but what keeps memory safe.
#include "gfx/vertex_buffer.h"

#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"
#include "gfx/vertex_format.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cstring>

namespace {

// What one writer built-in writes.
struct SWriter
{
    const char* name;
    int argc;       // including the buffer id
    int usage;      // 0: the first free element of `type` whatever its usage
    int type;       // element type; for the float writers the type of its size
    uint32_t bytes; // bytes it writes
};

// The values index kWriters and serve as the template argument W, so a new writer needs its entry
// at the same position in both.
enum EWriter
{
    kPosition,
    kPosition3d,
    kColour,
    kArgb,
    kTexcoord,
    kNormal,
    kFloat1,
    kFloat2,
    kFloat3,
    kFloat4,
    kUbyte4
};

// Rows follow EWriter: kNormal is 5 and picks the sixth row, vertex_normal. The name is used in
// the out-of-order warning; vertex_color has no row and shares that of vertex_colour.
constexpr SWriter kWriters[] = {
    {"vertex_position", 3, kVertexUsagePosition, kVertexTypeFloat2, 8},
    {"vertex_position_3d", 4, kVertexUsagePosition, kVertexTypeFloat3, 12},
    {"vertex_colour", 3, kVertexUsageColour, kVertexTypeColour, 4},
    {"vertex_argb", 2, kVertexUsageColour, kVertexTypeColour, 4},
    {"vertex_texcoord", 3, kVertexUsageTexCoord, kVertexTypeFloat2, 8},
    {"vertex_normal", 4, kVertexUsageNormal, kVertexTypeFloat3, 12},
    {"vertex_float1", 2, 0, kVertexTypeFloat1, 4},
    {"vertex_float2", 3, 0, kVertexTypeFloat2, 8},
    {"vertex_float3", 4, 0, kVertexTypeFloat3, 12},
    {"vertex_float4", 5, 0, kVertexTypeFloat4, 16},
    {"vertex_ubyte4", 5, 0, kVertexTypeUByte4, 4},
};

// Argument reads. The release-mode set takes the common real argument without the
// readers' checks and leaves every other kind to them.
template <bool Fast> float ArgFloat(RValue* args, int i)
{
    if (Fast && RValue_Kind(args[i]) == VALUE_REAL) return float(args[i].real);
    return KVGetFloat(args, i);
}

template <bool Fast> int32_t ArgInt32(RValue* args, int i)
{
    // Both bounds are open because the cast drops the fraction: -2147483648.9 still becomes
    // -2147483648. Casting a value outside them would be undefined, and NaN fails both
    // comparisons, so those go to the reader.
    if (Fast && RValue_Kind(args[i]) == VALUE_REAL && args[i].real > -2147483649.0 &&
        args[i].real < 2147483648.0)
        return int32_t(args[i].real);
    return KVGetInt32(args, i);
}

template <bool Fast> uint32_t ArgUint32(RValue* args, int i)
{
    // The range reaches past that of int32, so a packed colour such as 0xFFFFFFFF (4294967295)
    // still takes the short way.
    if (Fast && RValue_Kind(args[i]) == VALUE_REAL && args[i].real >= 0.0 && args[i].real < 4294967296.0)
        return uint32_t(args[i].real);
    return KVGetUint32(args, i);
}

// The element's bytes from the arguments after the buffer id.
template <int W, bool Fast> void Encode(RValue* args, uint8_t* out)
{
    if constexpr (W == kColour) {
        const uint32_t colour = ArgUint32<Fast>(args, 1);
        const float scaled = ArgFloat<Fast>(args, 2) * 255.0f;
        // Alpha 0.5 gives 127.5 and is cut to 127. Values from 256 up become 255; negative ones
        // and NaN fail both comparisons and become 0, so the cast only sees numbers it can hold.
        const uint32_t a = scaled >= 256.0f ? 0xFF : (scaled >= 0.0f ? uint32_t(int32_t(scaled)) & 0xFF : 0);
        // The top byte of the colour argument is replaced by the alpha: colour 0x0000FF with alpha
        // 0.5 packs to 0x7F0000FF.
        const uint32_t packed = (colour & 0xFFFFFF) | a << 24;
        std::memcpy(out, &packed, 4);
    } else if constexpr (W == kArgb) {
        // Here the top byte comes from the argument itself, so nothing is masked or combined.
        const uint32_t packed = ArgUint32<Fast>(args, 1);
        std::memcpy(out, &packed, 4);
    } else if constexpr (W == kUbyte4) {
        // Each argument keeps its low eight bits only: 300 is stored as 44 and -1 as 255.
        for (int i = 0; i < 4; i++)
            out[i] = uint8_t(ArgInt32<Fast>(args, 1 + i));
    } else {
        float values[4];
        // The row's byte size gives the number of floats, 12 bytes being three; values has room
        // for the largest writer, vertex_float4.
        const int n = int(kWriters[W].bytes / 4);
        for (int i = 0; i < n; i++)
            values[i] = ArgFloat<Fast>(args, 1 + i);
        std::memcpy(out, values, size_t(n) * 4);
    }
}

// need is the total size wanted, not the increase. On failure the buffer is left as it was; on
// success data may have moved, so callers work out their output address afterwards.
bool Grow(VertexBuffer* b, uint32_t need)
{
    if (b->capacity >= need) return true;
    // Growing by half plus one vertex keeps reallocations rare: 32768 bytes at 24 per vertex
    // become 32768 + 16384 + 24 = 49176. The extra vertex also lets a buffer of capacity 0 grow.
    const uint64_t capacity = uint64_t(b->capacity) + b->capacity / 2 + b->bytesPerVertex;
    const uint32_t size = uint32_t(capacity >= need ? capacity : need);
    auto* data = static_cast<uint8_t*>(MemoryManager::Realloc(b->data, size, __FILE__, __LINE__));
    if (data == nullptr) return false;
    b->data = data;
    b->capacity = size;
    return true;
}

// The element a checked writer fills; null after its error.
const VertexFormatElement* Locate(const VertexBuffer* b, const VertexFormat* f, const SWriter& w)
{
    // Tells the two errors apart: an element that fits but is already filled, or none that fits at
    // all.
    bool matched = false;
    for (int i = 0; i < f->m_elementCount; i++) {
        const VertexFormatElement& e = f->m_elements[i];
        // Usage 0 matches by type alone, so vertex_float2 can fill a texture coordinate. With two
        // matching elements, the first call takes the earlier one and the second call the later.
        if (e.type != w.type || (w.usage != 0 && e.usage != w.usage)) continue;
        matched = true;
        if ((b->writtenMask & uint32_t(e.bit)) == 0) return &e;
    }
    if (matched)
        KVError("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    else
        KVError("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// Progress within a vertex is kept in writtenMask, while bytesWritten stays at the start of the
// current vertex until every element is in. A refused call returns before it marks or writes an
// element.
template <int W> void F_VertexWriteChecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SWriter& w = kWriters[W];
    RValue_SetReal(&result, 0.0);
    if (argc != w.argc) {
        KVError("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        KVError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (b->writingFormat == -1) {
        KVError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    // Looked up by id: a format deleted while the buffer is being written is noticed.
    const VertexFormat* f = VertexFormat_Find(uint32_t(b->writingFormat));
    if (f == nullptr) {
        KVError("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // Room for the whole vertex is made before its first element, so the later elements need no
    // check of their own.
    if (b->writtenMask == 0 && !Grow(b, b->bytesWritten + uint32_t(f->m_byteSize))) return;
    const VertexFormatElement* e = Locate(b, f, w);
    if (e == nullptr) return;
    b->writtenMask |= uint32_t(e->bit);
    if (w.usage != 0)
        for (int i = 0; f->m_elements[i].bit < e->bit; i++)
            if ((b->writtenMask & uint32_t(f->m_elements[i].bit)) == 0)
                g_OutputConsole->Output(
                    "warning - %s - vertex buffer is being filled out of order, should be filled "
                    "in same order as format declaration\n",
                    w.name);
    Encode<W, false>(args, b->data + b->bytesWritten + e->offset);
    // The last missing element completes the vertex: the mask is cleared for the next one, and
    // only now do the position and the count move on.
    if (b->writtenMask == f->m_fullMask) {
        b->writtenMask = 0;
        b->bytesWritten += uint32_t(f->m_byteSize);
        b->vertexCount++;
    }
}

// Elements are told apart only by the number of calls, so the script must write them in the order
// and with the types of the format. Unlike in the checked set, bytesWritten moves on with each
// element.
template <int W> void F_VertexWriteFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const SWriter& w = kWriters[W];
    RValue_SetReal(&result, 0.0);
    VertexBuffer* b = VertexBuffer_Get(ArgInt32<true>(args, 0));
    if (b == nullptr || b->writingFormat == -1) return; // nothing to write into
    // A single value may be larger than the format's whole vertex: vertex_float4 writes 16 bytes
    // even when a vertex has 4. Taking the larger of the two keeps the write inside the
    // allocation.
    const uint32_t room = b->bytesPerVertex > w.bytes ? b->bytesPerVertex : w.bytes;
    if (b->capacity < b->bytesWritten + room && !Grow(b, b->bytesWritten + room)) [[unlikely]]
        return;
    Encode<W, true>(args, b->data + b->bytesWritten);
    b->bytesWritten += w.bytes;
    // With position, colour and texture coordinate in the format, the third call completes the
    // vertex.
    if (++b->elementsWritten >= b->elementsPerVertex) {
        b->elementsWritten = 0;
        b->vertexCount++;
    }
}

// A buffer that vertex_begin, vertex_end and vertex_freeze may use; null when it is frozen.
VertexBuffer* WritableBuffer(RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    return b != nullptr && !b->frozen ? b : nullptr;
}

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (argc != 0) {
        KVError("vertex_create_buffer: Illegal argument count");
        return;
    }
    // Only a starting size, since the writers grow the buffer as needed. The result is -1 when the
    // table could not grow.
    RValue_SetReal(&result, VertexBuffer_Create(32768));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int size = KVGetInt32(args, 0);
    // The minimum is applied while the size is still signed, so a negative size becomes 256
    // instead of a huge unsigned one.
    RValue_SetReal(&result, VertexBuffer_Create(uint32_t(size > 256 ? size : 256)));
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This stays the result after a successful delete too, so a script cannot tell success from
    // failure by it.
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        KVError("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int id = KVGetInt32(args, 0);
    if (VertexBuffer_Get(id) == nullptr) {
        KVError("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(id);
}

// Both arguments are checked before anything changes, so a failed begin leaves the buffer's
// contents and state alone. A successful one discards the earlier vertices but keeps the memory
// for reuse.
void F_VertexBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const VertexFormat* f = VertexFormat_Find(uint32_t(KVGetInt32(args, 1)));
    if (f == nullptr) {
        KVError("Illegal vertex format specified");
        return;
    }
    VertexBuffer* b = WritableBuffer(args);
    if (b == nullptr) {
        KVError("Illegal vertex buffer specified");
        return;
    }
    b->writtenMask = 0;
    b->bytesWritten = 0;
    b->vertexCount = 0;
    b->elementsWritten = 0;
    b->elementsPerVertex = f->m_elementCount;
    // Any value but -1 here is what lets the writers in. The checked set looks the format up again
    // by this id, while the fast set relies on the sizes copied around it.
    b->writingFormat = f->m_id;
    b->bytesPerVertex = uint32_t(f->m_byteSize);
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* b = WritableBuffer(args);
    if (b == nullptr) {
        KVError("Illegal vertex buffer specified.");
        return;
    }
    // Each writer set tracks a half-written vertex in its own field, so both are tested. After the
    // error the buffer is still open, and the script can write the missing elements and end again.
    if (b->writtenMask != 0 || b->elementsWritten != 0) {
        KVError("Must finish writing vertex before end.");
        return;
    }
    b->finishedFormat = b->writingFormat;
    b->writingFormat = -1;
}

// The back-end texture a texture value names: -1 none, a texture id, or a page entry the
// engine handed out; anything else draws untextured.
D3DTexture* SubmitTexture(RValue* args)
{
    const int64_t value = KVGetPtrOrInt(args, 2);
    if (value == -1) return nullptr;
    int id = -1;
    // Small values are taken as texture ids first; only a value outside the slot range is tried as
    // a page entry handle, which then supplies the id of its texture.
    if (value >= 0 && value < Texture_GetSlotCount()) {
        id = int(value);
    } else if (const TexturePageEntry* entry = TexturePageEntry_FromHandle(value)) {
        id = entry->textureId;
    }
    const KVTexture* r = id >= 0 ? Texture_GetForDraw(id, false, false, false, true) : nullptr;
    return r != nullptr ? r->device : nullptr;
}

void F_VertexSubmitChecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 3) {
        KVError("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    if (b == nullptr) {
        KVError("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    if (b->finishedFormat == -1) {
        KVError("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int kind = KVGetInt32(args, 1);
    // A frozen buffer stops at the triangle strip, since a fan cannot be drawn directly from the
    // device buffer.
    if (kind < kPrimPointList || kind > (b->frozen ? kPrimTriangleStrip : kPrimTriangleFan)) {
        KVError("vertex_submit: Primitive type error.");
        return;
    }
    VertexBuffer_Submit(b, kind, SubmitTexture(args));
}

// A bad id is ignored without an error and the kind is passed on unchecked. A frozen fan, which
// the checked version refuses, therefore reaches VertexBuffer_Submit and is drawn through the
// batch.
void F_VertexSubmitFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    if (b != nullptr) VertexBuffer_Submit(b, KVGetInt32(args, 1), SubmitTexture(args));
}

void F_VertexFreezeChecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        KVError("vertex_freeze: Illegal argument count");
        return;
    }
    // An already frozen buffer is refused here, so VertexBuffer_Freeze does not replace a device
    // buffer that is still held.
    VertexBuffer* b = WritableBuffer(args);
    if (b == nullptr) {
        KVError("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // The device buffer is sized by finishedFormat, which vertex_end sets, so writing has to be
    // over first.
    if (b->writingFormat != -1) {
        KVError("vertex_freeze: must end the vertex builder first");
        return;
    }
    RValue_SetReal(&result, VertexBuffer_Freeze(b));
}

// A buffer that is missing or already frozen gives -1 without an error; otherwise the result is
// the 0 from VertexBuffer_Freeze.
void F_VertexFreezeFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    VertexBuffer* b = WritableBuffer(args);
    if (b != nullptr) RValue_SetReal(&result, VertexBuffer_Freeze(b));
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, 0.0);
    if (argc != 1) {
        KVError("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    if (b == nullptr) {
        KVError("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Whole vertices only, including those written since vertex_begin; a vertex in progress is not
    // counted.
    RValue_SetReal(&result, b->vertexCount);
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const VertexBuffer* b = VertexBuffer_Get(KVGetInt32(args, 0));
    if (b == nullptr) {
        RValue_SetReal(&result, -1.0);
        KVError("Vertex Buffer index is out of range");
        return;
    }
    // The allocated size, not the bytes written: a buffer fresh from vertex_create_buffer reports
    // 32768.
    RValue_SetReal(&result, b->capacity);
}

// The byte buffer and format of the from-buffer built-ins; false after their error. A format
// without bytes holds no vertices and counts as missing.
bool FromBufferSources(int argc, int want, RValue* args, const char* prefix, IBuffer** buffer,
                       const VertexFormat** format)
{
    if (argc != want) {
        KVError("%s: Illegal argument count", prefix);
        return false;
    }
    *buffer = Buffer_Get(KVGetInt32(args, 0));
    if (*buffer == nullptr) {
        KVError("%s: specified buffer doesn't exists", prefix);
        return false;
    }
    *format = VertexFormat_Find(uint32_t(KVGetInt32(args, 1)));
    // Refusing a size of 0 here is what allows the caller to divide by it.
    if (*format == nullptr || (*format)->m_byteSize <= 0) {
        KVError("%s: specified vertex format doesn't exist", prefix);
        return false;
    }
    return true;
}

// A new finished buffer of `capacity` bytes whose first `bytes` bytes are to be filled with
// `vertices` vertices of the format; null after the error.
VertexBuffer* NewFinishedBuffer(const char* prefix, const VertexFormat* f, uint32_t capacity, uint32_t bytes,
                                int vertices, RValue& result)
{
    const int id = VertexBuffer_Create(capacity);
    VertexBuffer* b = VertexBuffer_Get(id);
    // Covers both failures of VertexBuffer_Create: an id of -1, for which the lookup gives null,
    // and a buffer whose memory could not be had, which has capacity 0. Deleting frees the slot in
    // the second case and does nothing in the first.
    if (b == nullptr || b->capacity < bytes) {
        VertexBuffer_Delete(id);
        KVError("%s: could not create vertex buffer", prefix);
        return nullptr;
    }
    // The fields end up as after vertex_begin, the writes and vertex_end, so the buffer can be
    // submitted or frozen once the caller has copied the bytes in.
    b->bytesWritten = bytes;
    b->vertexCount = vertices;
    b->finishedFormat = f->m_id;
    b->writingFormat = -1;
    b->elementsPerVertex = f->m_elementCount;
    b->bytesPerVertex = uint32_t(f->m_byteSize);
    // Set on success only; after an error the -1 stored by the caller remains.
    RValue_SetReal(&result, id);
    return b;
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const kPrefix = "vertex_create_buffer_from_buffer";
    RValue_SetReal(&result, -1.0);
    IBuffer* source = nullptr;
    const VertexFormat* f = nullptr;
    if (!FromBufferSources(argc, 2, args, kPrefix, &source, &f)) return;
    const uint32_t used = uint32_t(source->m_usedSize > 0 ? source->m_usedSize : 0);
    // All used bytes are copied, but only whole vertices count: 1000 bytes at 24 per vertex make
    // 41 vertices, and the last 16 bytes are never drawn.
    VertexBuffer* b = NewFinishedBuffer(kPrefix, f, used > 256 ? used : 256, used,
                                        int(used / uint32_t(f->m_byteSize)), result);
    if (b != nullptr && used > 0) std::memcpy(b->data, source->m_pData, used);
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const kPrefix = "vertex_create_buffer_from_buffer_ext";
    RValue_SetReal(&result, -1.0);
    IBuffer* source = nullptr;
    const VertexFormat* f = nullptr;
    if (!FromBufferSources(argc, 4, args, kPrefix, &source, &f)) return;
    const int offset = KVGetInt32(args, 2), count = KVGetInt32(args, 3);
    // The vertices asked for must fit in what the buffer holds.
    const uint64_t bytes = uint64_t(count < 0 ? 0 : count) * uint32_t(f->m_byteSize);
    // Measured against the buffer's full size, not the used size that
    // vertex_create_buffer_from_buffer goes by.
    if (count < 0 || bytes > uint64_t(source->m_size > 0 ? source->m_size : 0)) {
        KVError("%s: Illegal vertex count", kPrefix);
        return;
    }
    VertexBuffer* b = NewFinishedBuffer(kPrefix, f, uint32_t(bytes), uint32_t(bytes), count, result);
    // A count of 0 is accepted and gives a finished buffer without vertices, with nothing to copy.
    // The offset is handed to the copy together with the source size and whether the source wraps.
    if (b != nullptr && bytes > 0)
        IBuffer::CopyMemoryToMemory(b->data, int(bytes), source->m_pData, source->m_size, offset, int(bytes),
                                    0, false, source->m_type == eBuffer_Wrap);
}

struct SHandlerPair
{
    const char* name;
    BuiltinHandler checked, fast;
    int argc;
};

// One table serves both registration and switching, so the names cannot drift apart. The argument
// counts of the writers repeat those in kWriters and must be changed together with them.
constexpr SHandlerPair kSwitched[] = {
    {"vertex_position", F_VertexWriteChecked<kPosition>, F_VertexWriteFast<kPosition>, 3},
    {"vertex_position_3d", F_VertexWriteChecked<kPosition3d>, F_VertexWriteFast<kPosition3d>, 4},
    {"vertex_colour", F_VertexWriteChecked<kColour>, F_VertexWriteFast<kColour>, 3},
    {"vertex_color", F_VertexWriteChecked<kColour>, F_VertexWriteFast<kColour>, 3},
    {"vertex_argb", F_VertexWriteChecked<kArgb>, F_VertexWriteFast<kArgb>, 2},
    {"vertex_texcoord", F_VertexWriteChecked<kTexcoord>, F_VertexWriteFast<kTexcoord>, 3},
    {"vertex_normal", F_VertexWriteChecked<kNormal>, F_VertexWriteFast<kNormal>, 4},
    {"vertex_float1", F_VertexWriteChecked<kFloat1>, F_VertexWriteFast<kFloat1>, 2},
    {"vertex_float2", F_VertexWriteChecked<kFloat2>, F_VertexWriteFast<kFloat2>, 3},
    {"vertex_float3", F_VertexWriteChecked<kFloat3>, F_VertexWriteFast<kFloat3>, 4},
    {"vertex_float4", F_VertexWriteChecked<kFloat4>, F_VertexWriteFast<kFloat4>, 5},
    {"vertex_ubyte4", F_VertexWriteChecked<kUbyte4>, F_VertexWriteFast<kUbyte4>, 5},
    {"vertex_submit", F_VertexSubmitChecked, F_VertexSubmitFast, 3},
    {"vertex_freeze", F_VertexFreezeChecked, F_VertexFreezeFast, 1},
};

} // namespace

// Switch only between whole vertices: the checked set tracks a partial vertex in writtenMask and
// the fast set in elementsWritten and bytesWritten, so neither can finish what the other began.
void VertexBuffer_SelectHandlers(bool checked)
{
    for (const SHandlerPair& h : kSwitched)
        Function_Replace(h.name, checked ? h.checked : h.fast);
}

// The checked handlers are the ones in force until VertexBuffer_SelectHandlers is called with
// false. Built-ins added outside the loop have a single handler that serves both modes.
void VertexBuffer_RegisterBuiltins()
{
    Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
    Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    Function_Add("vertex_begin", F_VertexBegin, 2);
    Function_Add("vertex_end", F_VertexEnd, 1);
    for (const SHandlerPair& h : kSwitched) // the writers, vertex_submit and vertex_freeze
        Function_Add(h.name, h.checked, h.argc);
    Function_Add("vertex_get_number", F_VertexGetNumber, 1);
    Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1);
    Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4);
}
