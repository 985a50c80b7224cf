// memory_stream.h: CStream, a growable byte stream in memory with little-endian typed
// reads and writes, upper-case hex text, and a reader for a length-prefixed zlib block.
// A stream is used either for writing (the position is the length) or for reading (the
// capacity is the length); reads never pass the capacity.
#pragma once

#include <cstdint>

class CStream
{
  public:
    explicit CStream(int64_t initialCapacity);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    void Free(); // unless external: frees the data, capacity 0

    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    int WriteBytes(const void* data, int length); // bytes written
    void WriteString(const char* text);           // u32 length, then the bytes

    int32_t ReadInteger(); // 0 when the value is not all there
    int64_t ReadInt64();
    double ReadReal();
    int ReadBytes(void* destination, int count); // bytes read
    char* ReadString();                          // memory-manager block or null (length 0)
    CStream* ReadCompressed();                   // new stream or null

    int64_t Seek(int64_t offset, int whence);
    int GetSize();           // the capacity
    char* ConvertToString(); // hex of [0, position); memory-manager block or null
    void ConvertFromString(const char* text);

    int64_t m_external; // non-zero: the data belongs to someone else
    int64_t m_capacity; // bytes allocated; the end for every read
    int64_t m_position;
    uint8_t* m_data;

  private:
    bool Reserve(int64_t count);
    bool ReadExact(void* out, int count);
};

// Inflates source from its position into destination with the growth rule: 0 done, -3
// when the input ran out first, -1 when growing failed, else the zlib error.
int ZDecompressStream(CStream* source, CStream* destination);
