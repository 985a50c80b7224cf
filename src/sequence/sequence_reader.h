// sequence_reader.h: the cursor with which the curve and sequence readers walk their records
// in the loaded data file. The records are outside input: every read, offset and text is
// checked against the image, and every count against the bytes left behind the cursor before
// anything is made for it. The first fault is reported once as "Malformed <tag> chunk:
// <context>: <what> at <offset>" and fails the load; every later read then fails too.
#pragma once

#include <cstdint>

// The entry count of a chunk that starts with a word not read, the count and one offset per
// entry; false, after reporting "table of <count> <what> does not fit", when they run past it.
bool SequenceChunk_Count(const char* tag, const char* what, const uint8_t* payload, uint32_t length,
                         uint32_t* count);

class CSequenceReader
{
  public:
    // `tag` names the chunk in the report (the sprite reader's sequences report as SPRT),
    // `context` the record ("sequence 3").
    CSequenceReader(const char* tag, const char* context, uint64_t at);

    bool Failed() const { return m_failed; }
    uint64_t At() const { return m_at; }
    bool U32(uint32_t* value, const char* what);
    bool I32(int32_t* value, const char* what);
    bool F32(float* value, const char* what);
    // A text offset: the text it names, null for 0.
    bool Text(const char** text, const char* what);
    // A count of records of at least `recordBytes` each, all of which must fit behind it.
    bool Count(int32_t* count, uint64_t recordBytes, const char* what);
    // To the next multiple of 4 counted from the start of the file.
    void Align4();
    // Reports the fault (the first only); always false.
    bool Fail(const char* what);
    bool FailNamed(const char* what, const char* name);

    int32_t m_depth = 0; // sub-track nesting of the track being read

  private:
    bool Take(uint64_t bytes, const char* what, const uint8_t** p);

    const char* m_tag;
    const char* m_context;
    uint64_t m_at;
    bool m_failed = false;
};
