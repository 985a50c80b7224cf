// buffer.h: IBuffer, the engine's byte buffer: a block with a position, a used size, an
// alignment and one of five behaviours at its end. Script values are written and read at
// the position as typed little-endian binary values.
// Invariants: 0 <= used size <= size; data is raw data rounded up to the alignment (or the
// caller's memory); the wrap offset is the phase of the alignment grid after wrapping and
// stays in [0, alignment).
#pragma once

#include "value/rvalue.h"

#include <climits>
#include <cstdint>

// Behaviours; games see these numbers (buffer_fixed ... buffer_vbuffer).
enum EBufferType : uint32_t
{
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4, // behaves as fixed
};

// Value types; games see these numbers (buffer_u8 ... buffer_text).
enum EBufferValueType : int
{
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

constexpr int kBufferMaxAlignment = 1024;

// Bytes of a value type; 0 for the strings and unknown codes.
int Buffer_SizeOf(int type);
// IEEE binary16 conversion as buffers store it (round half away from zero at the 10th bit).
uint16_t Buffer_FloatToHalf(float value);
float Buffer_HalfToFloat(uint16_t half);

// A script vertex buffer as the buffer built-ins read it.
struct SBufferVertexSource
{
    const uint8_t* data;
    int32_t vertexCount;
    bool frozen;
    int32_t formatId; // -1 none
};

// What buffers need of graphics surfaces and vertex buffers. Seam: graphics installs it once
// its surface and vertex-buffer tables exist; until then no surface or vertex buffer exists.
struct SBufferGraphicsHost
{
    bool (*surfaceExists)(int32_t surface);
    int32_t (*surfaceWidth)(int32_t surface);
    int32_t (*surfaceHeight)(int32_t surface);
    // width x height x 4 bytes, RGBA rows top to bottom, a memory-manager block; null on failure.
    uint8_t* (*readSurface)(int32_t surface);
    void (*writeSurface)(int32_t surface, const uint8_t* rgba);
    bool (*findVertexBuffer)(int32_t vertexBuffer, SBufferVertexSource* out);
};
void Buffer_SetGraphicsHost(const SBufferGraphicsHost* host); // null: none
bool Buffer_SurfaceExists(int32_t surface);
bool Buffer_FindVertexBuffer(int32_t vertexBuffer, SBufferVertexSource* out);

class IBuffer
{
  public:
    IBuffer(int size, uint32_t type, int alignment);
    IBuffer(void* memory, int size, uint32_t type, int alignment, bool owns);
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0 done, -1 bad type or no text, -2 no room (fixed, or fast past its end), -4 wrong
    // kind for a fast buffer.
    virtual int Write(int type, const RValue* value) = 0;
    // 0 done, -4 when kind is not 1, -2 when it does not fit and the buffer cannot grow.
    virtual int WriteBlock(int kind, const void* memory, int count);
    // 0 done; -1 with out = -3 when reading outside the buffer, or the real 0 for a bad type.
    virtual int Read(int type, RValue* out) = 0;
    virtual int Seek(int base, int offset); // base 0 start, 1 relative, 2 end
    virtual void Peek(int offset, int type, RValue* out) = 0;
    virtual void Poke(int offset, int type, const RValue* value) = 0;
    virtual bool Save(const char* file, int offset, int size);
    virtual bool Load(const char* file, int sourceOffset, int size, int destOffset);
    virtual void Base64Encode(RValue* out, int offset, int size);
    virtual bool Base64Decode(const char* text, int destOffset, int size);
    virtual void MD5(RValue* out, int offset, int size);
    virtual void SHA1(RValue* out, int offset, int size);
    virtual void CRC32(RValue* out, int offset, int size);
    virtual int Resize(int newSize); // the used size after
    virtual void CopyTo(int sourceOffset, int size, IBuffer* dest, int destOffset);
    virtual void Fill(int offset, int size, int type, const RValue* value, int stride, bool clearGaps);
    // Appends the surface's rows at the position; rows that do not fit are dropped.
    virtual void GetSurface(int32_t surface);
    // Writes width x height x 4 bytes from offset into the surface when they are all there.
    virtual void SetSurface(int32_t surface, int offset);
    // New memory from the memory manager (the caller frees it), or null.
    virtual uint8_t* Compress(int offset, int size, int* outSize);
    virtual uint8_t* Decompress(int* outSize);

    void WriteString(const char* text);
    char* ReadString(); // a copy from the memory manager; null when the read fails
    int WriteBytes(const void* memory, int elementSize, int count); // bytes moved
    int ReadBytes(void* memory, int elementSize, int count);

    // Copies count bytes (< 0: the whole source) from source[sourceOffset] to the buffer at
    // destOffset: grows, wraps or clips by the buffer. The offset reached, or -1.
    static int CopyMemoryToBuffer(IBuffer* buffer, const uint8_t* source, int sourceLength, int sourceOffset,
                                  int count, int destOffset, bool mayGrow, bool destWraps, bool sourceWraps);
    static int CopyMemoryToMemory(uint8_t* dest, int destLength, const uint8_t* source, int sourceLength,
                                  int sourceOffset, int count, int destOffset, bool destWraps,
                                  bool sourceWraps);

    uint8_t* m_pRawData;      // the allocation (or the caller's memory)
    uint32_t m_allocatedSize; // size + alignment
    uint8_t* m_pData;
    int32_t m_size;      // capacity in bytes
    int32_t m_alignment; // power of two, 1 to 1024
    uint32_t m_type;     // EBufferType
    int32_t m_position;
    int32_t m_usedSize; // highest byte written, never above m_size
    int32_t m_wrapOffset;
    RValue m_scratch;   // holds a string while the helpers write or read it
    uint8_t m_ownsData; // frees m_pRawData when destroyed
    int32_t m_refCount; // users besides the buffer table (pending async loads, buffer sounds)

  protected:
    void AdoptBlock(uint8_t* raw, uint32_t allocated, uint8_t* data, int size);
};

class Buffer_Standard final : public IBuffer
{
  public:
    using IBuffer::IBuffer;

    // Reals written as numbers into room that is already there, and read back, are most
    // buffer traffic (vertex data, save records): that path stays inline so a caller that
    // knows the type pays a compare and a copy. Everything else goes out of line.
    int Write(int type, const RValue* value) override
    {
        if (RValue_IsReal(*value) && m_type != eBuffer_Wrap) [[likely]] {
            const uint64_t at = AlignedPosition();
            switch (type) {
            case eBuffer_F32:
                return PutInline(at, float(value->real), type, value);
            case eBuffer_F64:
                return PutInline(at, value->real, type, value);
            case eBuffer_S32:
                return PutInline(at, RealToInt32(value->real), type, value);
            case eBuffer_S16:
                return PutInline(at, int16_t(RealToInt32(value->real)), type, value);
            case eBuffer_U8:
                return PutInline(at, uint8_t(RealToInt32(value->real)), type, value);
            default:
                break;
            }
        }
        return WriteSlow(type, value);
    }

    int Read(int type, RValue* out) override
    {
        if (m_type != eBuffer_Wrap) [[likely]] {
            const uint64_t at = AlignedPosition();
            switch (type) {
            case eBuffer_F32:
                return TakeInline<float>(at, type, out);
            case eBuffer_F64:
                return TakeInline<double>(at, type, out);
            default:
                break;
            }
        }
        return ReadSlow(type, out);
    }

    void Peek(int offset, int type, RValue* out) override;
    void Poke(int offset, int type, const RValue* value) override;

  private:
    int WriteSlow(int type, const RValue* value);
    int ReadSlow(int type, RValue* out);

    // Only wrap buffers move the grid phase, so other buffers align from 0. A position
    // already on the grid (the usual case) costs a test and no arithmetic.
    // The position is read zero-extended on purpose: a sign-extending load of a field that
    // the previous access just stored defeats the CPU's store-to-load forwarding shortcut and
    // tripled the cost of a typed write (bench/platform/buffer_bench.cpp). Positions are
    // never negative; one that were would come out huge and take the checked slow path.
    uint64_t AlignedPosition() const
    {
        uint64_t at = uint32_t(m_position);
        const uint64_t mask = uint32_t(m_alignment) - 1;
        if ((at & mask) != 0) [[unlikely]]
            at = (at + mask) & ~mask;
        return at;
    }

    bool Fits(uint64_t at, uint64_t length) const { return at + length <= uint32_t(m_size); }

    // The signed 32-bit conversion of a real, as RValue_ToInt32 makes it: toward zero; out
    // of range gives INT32_MIN.
    static int32_t RealToInt32(double d)
    {
        return d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : INT32_MIN;
    }

    // What does not fit as it is (grow, refuse, or a position out of range) goes through the
    // general path, which encodes the value again the same way.
    template <class T> int PutInline(uint64_t at, T v, int type, const RValue* value)
    {
        if (!Fits(at, sizeof(T))) [[unlikely]]
            return WriteSlow(type, value);
        __builtin_memcpy(m_pData + at, &v, sizeof(T));
        const int32_t end = int32_t(uint32_t(at) + uint32_t(sizeof(T)));
        m_position = end;
        if (end > m_usedSize) m_usedSize = end;
        return 0;
    }

    template <class T> int TakeInline(uint64_t at, int type, RValue* out)
    {
        if (!Fits(at, sizeof(T))) [[unlikely]]
            return ReadSlow(type, out);
        T v;
        __builtin_memcpy(&v, m_pData + at, sizeof(T));
        m_position = int32_t(uint32_t(at) + uint32_t(sizeof(T)));
        if (!RValue_IsReal(*out)) RValue_Free(out); // one test for the usual reused real
        out->real = double(v);
        out->flags = 0;
        out->kind = VALUE_REAL;
        return 0;
    }
};

// Byte-only buffer: every typed operation but unsigned 8-bit is refused; no alignment.
class Buffer_Fast final : public IBuffer
{
  public:
    using IBuffer::IBuffer;
    int Write(int type, const RValue* value) override;
    int Read(int type, RValue* out) override;
    void Peek(int offset, int type, RValue* out) override;
    void Poke(int offset, int type, const RValue* value) override;
};
