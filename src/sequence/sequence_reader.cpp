// sequence_reader.cpp: see sequence_reader.h.
#include "sequence/sequence_reader.h"

#include <bit>

#include "runtime/game_file.h"

// Reads typed values from the loaded data file through a cursor that checks bounds. Take tests the
// range and moves the cursor; U32 uses it, and the other typed reads build on U32, so one failure
// flag stops them all. Text and Count step back 4 bytes on a fault so that the report names the
// bad word itself. SequenceChunk_Count works without a cursor and compares a table's count with
// its payload, dividing the room left instead of multiplying the count: 20 bytes allow (20 - 8) /
// 4 = 3 entries.
bool SequenceChunk_Count(const char* tag, const char* what, const uint8_t* payload, uint32_t length,
                         uint32_t* count)
{
    *count = length >= 8 ? GameFile_U32(payload + 4) : 0;
    if (length >= 8 && *count <= (length - 8) / 4) return true;
    GameFile_Malformed(tag, "table of %u %s does not fit in %u bytes", *count, what, length);
    return false;
}

CSequenceReader::CSequenceReader(const char* tag, const char* context, uint64_t at)
    : m_tag(tag), m_context(context), m_at(at)
{
}

bool CSequenceReader::Fail(const char* what)
{
    if (!m_failed)
        GameFile_Malformed(m_tag, "%s: %s at %llu", m_context, what, static_cast<unsigned long long>(m_at));
    m_failed = true;
    return false;
}

bool CSequenceReader::FailNamed(const char* what, const char* name)
{
    if (!m_failed)
        GameFile_Malformed(m_tag, "%s: %s \"%s\" at %llu", m_context, what, name,
                           static_cast<unsigned long long>(m_at));
    m_failed = true;
    return false;
}

bool CSequenceReader::Take(uint64_t bytes, const char* what, const uint8_t** p)
{
    if (m_failed) return false;
    if (!GameFile_Contains(m_at, bytes)) return Fail(what);
    *p = GameFile_Start() + m_at;
    m_at += bytes;
    return true;
}

bool CSequenceReader::U32(uint32_t* value, const char* what)
{
    const uint8_t* p = nullptr;
    if (!Take(4, what, &p)) return false;
    *value = GameFile_U32(p);
    return true;
}

bool CSequenceReader::I32(int32_t* value, const char* what)
{
    uint32_t word = 0;
    if (!U32(&word, what)) return false;
    *value = int32_t(word);
    return true;
}

bool CSequenceReader::F32(float* value, const char* what)
{
    uint32_t word = 0;
    if (!U32(&word, what)) return false;
    *value = std::bit_cast<float>(word);
    return true;
}

bool CSequenceReader::Text(const char** text, const char* what)
{
    uint32_t offset = 0;
    if (!U32(&offset, what)) return false;
    if (GameFile_String(offset, text)) return true;
    m_at -= 4;
    return Fail(what);
}

bool CSequenceReader::Count(int32_t* count, uint64_t recordBytes, const char* what)
{
    if (!I32(count, what)) return false;
    // Align4 can carry the cursor past the end; that counts as 0 bytes left, not as a wrapped
    // difference.
    const uint64_t left = GameFile_Size() > m_at ? GameFile_Size() - m_at : 0;
    if (*count < 0 || uint64_t(*count) * recordBytes > left) {
        m_at -= 4;
        return Fail(what);
    }
    return true;
}

void CSequenceReader::Align4()
{
    // Adding 3 and clearing the two low bits rounds up: 13 becomes 16, and 16 stays.
    m_at = (m_at + 3) & ~uint64_t(3);
}
