// buffer_builtins.cpp: the buffer_* built-ins over the buffer table. Every index a script
// passes is looked up before use and every offset and size is clamped by the buffer itself,
// so no script argument reaches memory outside a buffer.
// Unless a built-in says otherwise, a dead index raises "Illegal Buffer Index %d" and leaves
// the result as the call prepared it.
#include "platform/buffer_builtins.h"

#include "gfx/vertex_format.h"
#include "platform/buffer.h"
#include "platform/buffer_async.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>

namespace {

// Releases whatever the result held before overwriting it, so a string or other counted value is
// not leaked. The result must therefore already be a valid value on entry, as the call prepares
// it.
void SetReal(RValue& result, double d)
{
    RValue_Free(&result);
    result = RValue_MakeReal(d);
}

// Takes over value.
void SetValue(RValue& result, RValue value)
{
    // The old content goes first, so value must carry its own reference and not lean on one that
    // only the result still holds.
    RValue_Free(&result);
    result = value;
}

// Common first step of the built-ins: read argument i as an index, look it up, raise when nothing
// is there. The message must contain exactly one %d, since the index is its only format argument.
// A null return means the error is already raised, so callers just return.
IBuffer* BufferArg(RValue* args, int i, const char* message = "Illegal Buffer Index %d")
{
    const int index = KVGetInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) KVError(message, index);
    return buffer;
}

// A buffer index from a number-like value (real, string, integers, bool, reference), read
// without raising; false for any other kind or text that is no number.
bool NumberLikeIndex(const RValue& v, int* index)
{
    // The kind is tested before anything is read, so the index is written only on the paths that
    // return true, and the caller's start value survives a false.
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        *index = RValue_ToInt32(&v);
        return true;
    case VALUE_STRING: {
        double d = 0;
        // Text that parses but lies outside the int range still counts as a number, with index -1.
        // The limits are one beyond the int range and excluded because int() cuts towards zero:
        // -2147483648.5 still becomes -2147483648, "3.9" becomes 3, while 3000000000 becomes -1.
        // NaN fails both comparisons and also gives -1, so the cast never sees a value it cannot
        // hold.
        if (v.str == nullptr || !String_TryParseReal(v.str->Text(), &d)) return false;
        *index = d > -2147483649.0 && d < 2147483648.0 ? int(d) : -1;
        return true;
    }
    default:
        return false;
    }
}

// Lookup for the built-ins that answer about any argument at all: a missing argument, a value of
// the wrong kind and a dead index all come back as null without an error.
IBuffer* QuietBufferArg(RValue* args, int argc)
{
    int index = -1;
    // The count is tested first because args[0] must not be read when the script passed nothing.
    if (argc < 1 || !NumberLikeIndex(args[0], &index)) return nullptr;
    return Buffer_Get(index);
}

// Both ends are allowed, while 0 and negative values fail. Callers test this before they create a
// buffer and word the error themselves.
bool AlignmentInRange(int alignment)
{
    return alignment >= 1 && alignment <= kBufferMaxAlignment;
}

// A new buffer from memory-manager bytes (taken over); -1 when there are none.
int AdoptResult(uint8_t* bytes, int size, const IBuffer* like)
{
    if (bytes == nullptr) return -1;
    // The new buffer takes its type and alignment from the buffer the bytes came from, so
    // compressing a growing buffer gives another growing buffer.
    return Buffer_CreateFromMemory(bytes, size, true, int(like->m_type), like->m_alignment);
}

// A new growing buffer that fill writes into; its index, or -1 (and no new buffer) when fill
// fails.
template <typename Fill> int NewFilledBuffer(const Fill& fill)
{
    // Starting at size 0 with the growing type lets fill write any length without knowing it in
    // advance, and alignment 1 adds no padding between the bytes.
    const int index = Buffer_Create(0, eBuffer_Grow, 1);
    if (fill(Buffer_Get(index))) return index;
    // The buffer was already in the table when fill ran, so it must be taken out again here or
    // every failed load or decode would leave an empty buffer behind.
    Buffer_Delete(index);
    return -1;
}

// ---- table and typed access ----------------------------------------------------------

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    const int size = KVGetInt32(args, 0);
    const int type = KVGetInt32(args, 1);
    const int alignment = KVGetInt32(args, 2);
    // Size 0 passes: a growing buffer may start empty, as NewFilledBuffer does itself.
    if (size < 0) {
        KVError("buffer_create: Illegal size %d", size);
        return;
    }
    if (!AlignmentInRange(alignment)) {
        KVError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    SetReal(result, Buffer_Create(size, type, alignment));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int index = KVGetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    // Unlike most built-ins here, a dead index is ignored silently, so deleting the same buffer
    // twice raises nothing.
    if (buffer == nullptr) return;
    // A pending asynchronous load holds a reference, and deleting now would take the buffer away
    // before the file's bytes arrive. A script has to wait for that load to complete before it can
    // delete.
    if (buffer->m_refCount > 0) {
        KVError("Cannot delete buffer, it's in use by %d others", buffer->m_refCount);
        return;
    }
    Buffer_Delete(index);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The value is passed by address with its kind intact, and Write gets the requested type
    // beside it. Its return code becomes the script's result, so a failed write shows up there and
    // not as an error raised here.
    SetReal(result, buffer->Write(KVGetInt32(args, 1), &args[2]));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Starting from undefined gives the script a defined result even if Read stores nothing.
    RValue value = RValue_MakeUndefined();
    const int code = buffer->Read(KVGetInt32(args, 1), &value);
    // Both halves of the test are needed. A stored number -3 read normally comes with code 0 and
    // is returned as it is; only a non-zero code together with the real -3 means the read fell
    // outside the buffer. Other failing codes pass their value through to the script.
    if (code != 0 && RValue_IsReal(value) && value.real == -3.0) {
        // The result is set before the error is raised, so it already holds the promised 0. The
        // value dropped here is a plain real and needs no release.
        SetReal(result, 0);
        KVError("Attempting to read from outside the buffer, returning 0");
        return;
    }
    SetValue(result, value);
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 4)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Takes its place from the arguments, whereas buffer_write passes none. No code is handed
    // back, so the result stays as prepared.
    buffer->Poke(KVGetInt32(args, 1), KVGetInt32(args, 2), &args[3]);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    RValue value = RValue_MakeUndefined();
    // The return of Peek is not looked at, so there is no outside-the-buffer error as in
    // buffer_read; the script gets whatever Peek left in value, undefined if it stored nothing.
    buffer->Peek(KVGetInt32(args, 1), KVGetInt32(args, 2), &value);
    SetValue(result, value);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The result is what Seek reports, not the offset the script asked for, so a script can see
    // where a clamped seek ended up.
    SetReal(result, buffer->Seek(KVGetInt32(args, 1), KVGetInt32(args, 2)));
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->m_position);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // This is the full size of the buffer, not the used size that buffer_set_used_size works on.
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->m_size);
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No argument count check and no error: anything that is not a live buffer gives -1, which
    // lets a script probe an index.
    const IBuffer* buffer = QuietBufferArg(args, argc);
    SetReal(result, buffer != nullptr ? double(buffer->m_type) : -1.0);
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const IBuffer* buffer = QuietBufferArg(args, argc);
    SetReal(result, buffer != nullptr ? double(buffer->m_alignment) : -1.0);
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The answer is a real bool value, false also when no argument was passed.
    SetValue(result, RValue_MakeBool(QuietBufferArg(args, argc) != nullptr));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The result is the bare pointer to the bytes. It raises no reference count, so it does not
    // keep the buffer alive or stop buffer_delete.
    RValue v;
    v.ptr = buffer->m_pData;
    v.flags = 0;
    v.kind = VALUE_PTR;
    SetValue(result, v);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Resize(KVGetInt32(args, 1));
}

void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // With a buffer of 100 bytes and 40 of them used, asking for 60 gives 60, asking for 20 leaves
    // 40, and asking for 500 gives 100.
    const int size = KVGetInt32(args, 1);
    if (size < 0) {
        KVError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // The used size is only ever raised.
    buffer->m_usedSize = std::min(std::max(buffer->m_usedSize, size), buffer->m_size);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The last script argument goes second here and argument 2 goes third. Both are plain ints, so
    // the compiler would not notice if they were swapped.
    buffer->Fill(KVGetInt32(args, 1), KVGetInt32(args, 4), KVGetInt32(args, 2), &args[3], 0, true);
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    // The two indexes are also read on their own because the test further down compares indexes.
    const int sourceIndex = KVGetInt32(args, 0);
    const int destIndex = KVGetInt32(args, 3);
    IBuffer* source = BufferArg(args, 0, "Illegal Source Buffer Index %d");
    if (source == nullptr) return;
    IBuffer* dest = BufferArg(args, 3, "Illegal Destination Buffer Index %d");
    if (dest == nullptr) return;
    // This comes after both lookups, so a dead index given twice is reported as an illegal source
    // and not as the same buffer.
    if (sourceIndex == destIndex) {
        KVError("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(KVGetInt32(args, 1), KVGetInt32(args, 2), dest, KVGetInt32(args, 4));
    SetReal(result, 0);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The argument is a data type and not a buffer index, so no buffer is looked up and none needs
    // to exist.
    SetReal(result, Buffer_SizeOf(KVGetInt32(args, 0)));
}

// ---- files ---------------------------------------------------------------------------

void F_BufferSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The script gives no range here, so offset 0 and size -1 ask for the whole buffer;
    // buffer_save_ext passes the script's own range to the same method.
    buffer->Save(KVGetString(args, 1), 0, -1);
    SetReal(result, 0);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 4)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    buffer->Save(KVGetString(args, 1), KVGetInt32(args, 2), KVGetInt32(args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* file = KVGetString(args, 0);
    // The lambda holds only the pointer to the file name. That is enough because NewFilledBuffer
    // runs it before it returns.
    const int index = NewFilledBuffer([file](IBuffer* buffer) { return buffer->Load(file, 0, -1, 0); });
    // A file that cannot be loaded is no script error: it leaves a line on the console and the
    // script gets -1. The half-made buffer has already been deleted by then.
    if (index < 0) g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", file);
    SetReal(result, index);
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Loads into an existing buffer with the file range fixed to everything; only the last
    // argument, the place in the buffer, comes from the script. Nothing is reported back through
    // the result.
    buffer->Load(KVGetString(args, 1), 0, -1, KVGetInt32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The full form of the same call: the script also chooses which part of the file is read.
    buffer->Load(KVGetString(args, 1), KVGetInt32(args, 2), KVGetInt32(args, 3), KVGetInt32(args, 4));
}

// ---- digests, text and compression ----------------------------------------------------

template <void (IBuffer::*Digest)(RValue*, int, int)>
void F_BufferRangeDigest(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // One body serves the MD5, SHA-1, CRC-32 and Base64 built-ins. The template argument picks the
    // IBuffer method, which writes its answer straight into the result, so a further digest needs
    // only a method of the same signature and a line in the registration.
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    (buffer->*Digest)(&result, KVGetInt32(args, 1), KVGetInt32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* text = KVGetString(args, 0);
    // Works like buffer_load, but text that cannot be decoded gives -1 without a console line.
    SetReal(result, NewFilledBuffer([text](IBuffer* buffer) { return buffer->Base64Decode(text, 0, -1); }));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Decodes into a buffer the script already has, at the offset it names, so no buffer is
    // created and the result stays as prepared.
    buffer->Base64Decode(KVGetString(args, 1), KVGetInt32(args, 2), -1);
}

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    // Looked up directly and not through BufferArg, because this error text carries no index to
    // format.
    IBuffer* buffer = Buffer_Get(KVGetInt32(args, 0));
    if (buffer == nullptr) {
        KVError("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    int size = 0;
    // The bytes come back newly allocated with their length in size, and AdoptResult hands them to
    // a new buffer; they must not be freed here. If Compress returns null, the script gets -1 and
    // no error is raised.
    uint8_t* bytes = buffer->Compress(KVGetInt32(args, 1), KVGetInt32(args, 2), &size);
    SetReal(result, AdoptResult(bytes, size, buffer));
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    IBuffer* buffer = Buffer_Get(KVGetInt32(args, 0));
    if (buffer == nullptr) {
        KVError("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int size = 0;
    // Takes no range, unlike buffer_compress. Data that cannot be decompressed ends as -1 through
    // the same null path.
    uint8_t* bytes = buffer->Decompress(&size);
    SetReal(result, AdoptResult(bytes, size, buffer));
}

// ---- surfaces and vertex buffers ------------------------------------------------------

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int surface = KVGetInt32(args, 1);
    // Tested before the seek, so a dead surface leaves the buffer's position where it was.
    if (!Buffer_SurfaceExists(surface)) {
        KVError("surface does not exist %d", surface);
        return;
    }
    // GetSurface takes no offset, so the script's offset is applied by moving the buffer's own
    // position first. The position therefore changes as a side effect, and a later buffer_read or
    // buffer_write does not continue from the old place.
    buffer->Seek(0, KVGetInt32(args, 2));
    buffer->GetSurface(surface);
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int surface = KVGetInt32(args, 1);
    if (!Buffer_SurfaceExists(surface)) {
        KVError("surface does not exist %d", surface);
        return;
    }
    // The offset is passed along directly here, so this direction needs no seek.
    buffer->SetSurface(surface, KVGetInt32(args, 2));
}

// A vertex buffer that can be read: exists, not frozen, has vertices and a format.
// The error texts differ by built-in only in their prefix and verbs.
bool ReadableVertexBuffer(int32_t id, SBufferVertexSource* source, const char* missing, const char* frozen,
                          const char* empty)
{
    // The lookup fills source, so it must succeed before the other fields can be tested. The texts
    // go through "%s", which keeps a percent sign in them from being taken as a format.
    if (!Buffer_FindVertexBuffer(id, source)) {
        KVError("%s", missing);
        return false;
    }
    if (source->frozen) {
        KVError("%s", frozen);
        return false;
    }
    // A format id of -1 means no format has been set. Passing this test does not prove the format
    // can be found, so callers still check their own lookup for null.
    if (source->vertexCount <= 0 || source->formatId == -1) {
        KVError("%s", empty);
        return false;
    }
    return true;
}

// Vertices [start, start + count) cut at the end: their bytes, or false after the error.
bool VertexRange(const SBufferVertexSource& source, int start, int count, const char* prefix,
                 const uint8_t** bytes, int* length)
{
    if (count <= 0) {
        KVError("%s: Specified number of verts invalid.", prefix);
        return false;
    }
    // A start equal to the vertex count is refused too, so at least one vertex is left and the
    // length cannot come out as zero.
    if (start < 0 || start >= source.vertexCount) {
        KVError("%s: Specified start vertex out of range.", prefix);
        return false;
    }
    const VertexFormat* format = VertexFormat_Find(uint32_t(source.formatId));
    if (format == nullptr || format->m_byteSize <= 0) {
        KVError("%s: vertex format is invalid.", prefix);
        return false;
    }
    // Comparing with what remains avoids adding start and count, which could overflow for a huge
    // count. With 10 vertices of 24 bytes, start 8 and count 5, the count becomes 2, the bytes
    // begin at 192 and the length is 48. The pointer leads into the vertex buffer's own data and
    // is only borrowed, so callers copy from it at once.
    count = std::min(count, source.vertexCount - start);
    *bytes = source.data + int64_t(start) * format->m_byteSize;
    *length = count * format->m_byteSize;
    return true;
}

// A new buffer holding a copy of the bytes; -1 after the error.
int BufferFromVertices(const uint8_t* bytes, int length, int type, int alignment)
{
    const int index = Buffer_Create(length, type, alignment);
    IBuffer* buffer = Buffer_Get(index);
    // The size is checked as well as the pointer, because the copy below writes length bytes and
    // would run past a buffer that came out smaller.
    if (buffer == nullptr || buffer->m_size < length) {
        Buffer_Delete(index);
        KVError("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    std::memcpy(buffer->m_pData, bytes, size_t(length));
    // The plain memory copy bypasses Write, so the used size has to be set by hand or the buffer
    // would not count these bytes as used.
    buffer->m_usedSize = length;
    return index;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    SBufferVertexSource source{};
    if (!ReadableVertexBuffer(
            KVGetInt32(args, 0), &source,
            "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
            "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
            "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."))
        return;
    const int alignment = KVGetInt32(args, 2);
    if (!AlignmentInRange(alignment)) {
        KVError("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(uint32_t(source.formatId));
    // Multiplied in 64 bits because buffer sizes are ints: 100000000 vertices of 24 bytes make
    // 2400000000, above INT32_MAX, and are refused instead of wrapping round. A format that cannot
    // be found gives -1 and falls into the same error.
    const int64_t length = format != nullptr ? int64_t(source.vertexCount) * format->m_byteSize : -1;
    if (length <= 0 || length > INT32_MAX) {
        KVError("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    SetReal(result, BufferFromVertices(source.data, int(length), KVGetInt32(args, 1), alignment));
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    // Handed to VertexRange so that its shared error texts name the built-in the script called.
    static const char* const kPrefix = "buffer_create_from_vertex_buffer_ext";
    SBufferVertexSource source{};
    if (!ReadableVertexBuffer(
            KVGetInt32(args, 0), &source,
            "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
            "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.",
            "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."))
        return;
    const int alignment = KVGetInt32(args, 2);
    if (!AlignmentInRange(alignment)) {
        KVError("buffer_create_from_vertex_buffer_ext: Illegal alignment size");
        return;
    }
    const uint8_t* bytes = nullptr;
    int length = 0;
    // Arguments 3 and 4 are the first vertex and the count. A count reaching past the end is cut,
    // so the new buffer may be shorter than requested.
    if (!VertexRange(source, KVGetInt32(args, 3), KVGetInt32(args, 4), kPrefix, &bytes, &length)) return;
    SetReal(result, BufferFromVertices(bytes, length, KVGetInt32(args, 1), alignment));
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    static const char* const kPrefix = "buffer_copy_from_vertex_buffer";
    SBufferVertexSource source{};
    if (!ReadableVertexBuffer(KVGetInt32(args, 0), &source,
                              "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
                              "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
                              "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."))
        return;
    const uint8_t* bytes = nullptr;
    int length = 0;
    if (!VertexRange(source, KVGetInt32(args, 1), KVGetInt32(args, 2), kPrefix, &bytes, &length)) return;
    // The destination is looked up last, so a bad vertex buffer or range is reported before a bad
    // destination.
    IBuffer* dest = Buffer_Get(KVGetInt32(args, 3));
    if (dest == nullptr) {
        KVError("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // An empty buffer may grow whatever its type, since it would otherwise have no room for a
    // single byte.
    const bool mayGrow = dest->m_type == eBuffer_Grow || dest->m_size == 0;
    // The length appears twice because the whole source block is to be copied, starting at its
    // byte 0. Argument 4 is the place in the destination, and only a wrapping buffer may carry on
    // from its start.
    IBuffer::CopyMemoryToBuffer(dest, bytes, length, 0, length, KVGetInt32(args, 4), mayGrow,
                                dest->m_type == eBuffer_Wrap, false);
}

// ---- asynchronous saves and loads -----------------------------------------------------

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 4)) return;
    // The arguments are read into locals one by one because C++ does not fix the order in which
    // call arguments are evaluated; this way they are read from left to right.
    const int index = KVGetInt32(args, 0);
    const char* file = KVGetString(args, 1);
    const int offset = KVGetInt32(args, 2);
    const int size = KVGetInt32(args, 3);
    // The bytes are copied during this call, so the script may change the buffer straight
    // afterwards without affecting the file. Inside a group -1 is the ordinary result and does not
    // by itself mean failure.
    SetReal(result, BufferAsync_Save(index, file, offset, size));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 4)) return;
    const int index = KVGetInt32(args, 0);
    const char* file = KVGetString(args, 1);
    const int offset = KVGetInt32(args, 2);
    const int size = KVGetInt32(args, 3);
    // Until the load completes, the reference it holds makes buffer_delete refuse this buffer.
    SetReal(result, BufferAsync_Load(index, file, offset, size));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    BufferAsync_GroupBegin(KVGetString(args, 0));
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (!KVCheckArgCount(argc, 0)) return;
    SetReal(result, BufferAsync_GroupEnd());
}

void F_BUFFER_Async_Group_Option(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // The arguments are handed over unread, because the key decides whether the value is text or a
    // number.
    SetReal(result, BufferAsync_GroupOption(args));
}

} // namespace

// The number in each line is the argument count and matches the one the function checks itself,
// where it has such a check; change both together.
void Buffer_RegisterBuiltins()
{
    // Made only once, so calling this again keeps the lock that others may already be using.
    if (g_pBufferMutex == nullptr) g_pBufferMutex = new Mutex("g_pBufferMutex");
    Function_Add("buffer_create", F_BufferCreate, 3);
    Function_Add("buffer_delete", F_BufferDelete, 1);
    Function_Add("buffer_write", F_BufferWrite, 3);
    Function_Add("buffer_read", F_BufferRead, 2);
    Function_Add("buffer_poke", F_BufferPoke, 4);
    Function_Add("buffer_peek", F_BufferPeek, 3);
    Function_Add("buffer_seek", F_BufferSeek, 3);
    Function_Add("buffer_tell", F_BufferTell, 1);
    Function_Add("buffer_get_size", F_BufferGetSize, 1);
    Function_Add("buffer_get_type", F_BufferGetType, 1);
    Function_Add("buffer_get_alignment", F_BufferGetAlignment, 1);
    Function_Add("buffer_exists", F_BufferExists, 1);
    Function_Add("buffer_get_address", F_BufferGetAddress, 1);
    Function_Add("buffer_resize", F_BufferResize, 2);
    Function_Add("buffer_set_used_size", F_BufferSetUsedSize, 2);
    Function_Add("buffer_fill", F_BufferFill, 5);
    Function_Add("buffer_copy", F_BufferCopy, 5);
    Function_Add("buffer_sizeof", F_BufferSizeof, 1);
    Function_Add("buffer_save", F_BufferSave, 2);
    Function_Add("buffer_save_ext", F_BufferSaveExt, 4);
    Function_Add("buffer_load", F_BufferLoad, 1);
    Function_Add("buffer_load_ext", F_BufferLoadExt, 3);
    Function_Add("buffer_load_partial", F_BufferLoadPartial, 5);
    Function_Add("buffer_md5", F_BufferRangeDigest<&IBuffer::MD5>, 3);
    Function_Add("buffer_sha1", F_BufferRangeDigest<&IBuffer::SHA1>, 3);
    Function_Add("buffer_crc32", F_BufferRangeDigest<&IBuffer::CRC32>, 3);
    Function_Add("buffer_base64_encode", F_BufferRangeDigest<&IBuffer::Base64Encode>, 3);
    Function_Add("buffer_base64_decode", F_BufferBase64Decode, 1);
    Function_Add("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    Function_Add("buffer_compress", F_BufferCompress, 3);
    Function_Add("buffer_decompress", F_BufferDecompress, 1);
    Function_Add("buffer_get_surface", F_BufferGetSurface, 3);
    Function_Add("buffer_set_surface", F_BufferSetSurface, 3);
    Function_Add("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3);
    Function_Add("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5);
    Function_Add("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5);
    Function_Add("buffer_save_async", F_BufferSaveAsync, 4);
    Function_Add("buffer_load_async", F_BufferLoadAsync, 4);
    Function_Add("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1);
    Function_Add("buffer_async_group_end", F_BufferAsyncGroupEnd, 0);
    Function_Add("buffer_async_group_option", F_BUFFER_Async_Group_Option, 2);
}
