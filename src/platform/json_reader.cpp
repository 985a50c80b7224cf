// json_reader.cpp: see json_reader.h. A recursive descent over strict JSON that builds the
// maps and lists in the order JSON_DecodeToNewDsMap makes them (a structure's handle is taken
// before its members are read), so the handles match the library's path.
#include "platform/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "platform/json_value.h"
#include "value/ref_string.h"

namespace {

// Nesting the reader takes on; deeper text goes to the library, whose own limit decides.
constexpr int kMaxDepth = 16;

// Thrown inside the reader when the text is not one it takes.
struct SNotTaken {};

// A value read but not yet stored: released on every way out.
struct SHeld
{
    RValue v = RValue_MakeUndefined();
    SHeld() = default;
    SHeld(const SHeld&) = delete;
    SHeld& operator=(const SHeld&) = delete;
    ~SHeld() { RValue_Free(&v); }
};

class CJsonReader
{
  public:
    explicit CJsonReader(const char* text) : m_p(text) {}

    int32_t Read()
    {
        DsMutexHold hold;
        try {
            SkipSpace();
            if (*m_p != '{') throw SNotTaken{};
            int32_t handle = NewMap();
            SkipSpace();
            if (*m_p != '\0') throw SNotTaken{};
            return handle;
        } catch (const SNotTaken&) {
            Undo();
            return -1;
        } catch (...) {
            Undo();
            throw;
        }
    }

  private:
    // Newest first: a structure made later is destroyed before the one that may hold it.
    void Undo()
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (it->isMap)
                DsMap_DestroyHandle(it->handle);
            else
                DsList_DestroyHandle(it->handle);
        }
        m_made.clear();
    }

    void SkipSpace()
    {
        while (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')
            ++m_p;
    }

    void Expect(char c)
    {
        SkipSpace();
        if (*m_p != c) throw SNotTaken{};
        ++m_p;
    }

    // At '{': a new map with the object's members; returns its handle.
    int32_t NewMap()
    {
        if (++m_depth > kMaxDepth) throw SNotTaken{};
        int32_t handle = DsMap_NewIndex();
        auto* map = new CDS_Map();
        int32_t slots = 0;
        DsMap_GetPool(&slots)[handle] = map;
        m_made.push_back({handle, true});
        ++m_p;
        SkipSpace();
        if (*m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                SkipSpace();
                if (*m_p != '"') throw SNotTaken{};
                SHeld key, value;
                key.v = String(true);
                Expect(':');
                value.v = Value(false);
                // A key twice: the library keeps the last value in the first one's place.
                if (!map->Add(key.v, value.v)) throw SNotTaken{};
                SkipSpace();
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != '}') throw SNotTaken{};
                ++m_p;
                break;
            }
        }
        --m_depth;
        return handle;
    }

    // At '[': a new list with the array's elements; returns its handle.
    int32_t NewList()
    {
        if (++m_depth > kMaxDepth) throw SNotTaken{};
        int32_t handle = DsList_NewIndex();
        auto* list = new CDS_List();
        int32_t slots = 0;
        DsList_GetPool(&slots)[handle] = list;
        m_made.push_back({handle, false});
        ++m_p;
        SkipSpace();
        if (*m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                SHeld value;
                value.v = Value(true);
                list->Add(value.v);
                SkipSpace();
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != ']') throw SNotTaken{};
                ++m_p;
                break;
            }
        }
        --m_depth;
        return handle;
    }

    // A member's or element's value as JSON_FillDsMap and JSON_FillDsList store it: JSON null
    // is a null pointer in a map and undefined in a list; true and false are the reals 1 and 0.
    RValue Value(bool inList)
    {
        SkipSpace();
        switch (*m_p) {
        case '{':
            return Marked(NewMap(), DS_MARK_MAP);
        case '[':
            return Marked(NewList(), DS_MARK_LIST);
        case '"':
            return String(false);
        case 't':
            Literal("true");
            return RValue_MakeReal(1.0);
        case 'f':
            Literal("false");
            return RValue_MakeReal(0.0);
        case 'n': {
            Literal("null");
            if (inList) return RValue_MakeUndefined();
            RValue v;
            v.ptr = nullptr;
            v.flags = 0;
            v.kind = VALUE_PTR;
            return v;
        }
        default:
            return Number();
        }
    }

    static RValue Marked(int32_t handle, uint32_t mark)
    {
        RValue v = RValue_MakeReal(double(handle));
        v.kind |= mark;
        return v;
    }

    void Literal(const char* word)
    {
        size_t n = std::strlen(word);
        if (std::strncmp(m_p, word, n) != 0) throw SNotTaken{};
        m_p += n;
        char next = *m_p;
        if (next != ',' && next != '}' && next != ']' && next != ' ' && next != '\n' && next != '\r' &&
            next != '\t' && next != '\0')
            throw SNotTaken{};
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; an integer of up to 18 digits (exact in
    // an int64, as the library reads it) or a finite double.
    RValue Number()
    {
        const char* start = m_p;
        const char* p = m_p;
        if (*p == '-') ++p;
        const char* digits = p;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (*p >= '0' && *p <= '9')
                ++p;
        } else {
            throw SNotTaken{};
        }
        size_t integerDigits = size_t(p - digits);
        bool whole = true;
        if (*p == '.') {
            whole = false;
            ++p;
            if (!(*p >= '0' && *p <= '9')) throw SNotTaken{};
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == 'e' || *p == 'E') {
            whole = false;
            ++p;
            if (*p == '+' || *p == '-') ++p;
            if (!(*p >= '0' && *p <= '9')) throw SNotTaken{};
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        m_p = p;
        if (whole) {
            if (integerDigits > 18) throw SNotTaken{};
            int64_t v = 0;
            for (const char* d = digits; d < p; ++d)
                v = v * 10 + (*d - '0');
            if (*start == '-') v = -v;
            // As the library's integers convert: a real while a double holds them exactly.
            const int64_t limit = int64_t(1) << 53;
            return v >= -limit && v <= limit ? RValue_MakeReal(double(v)) : RValue_MakeInt64(v);
        }
        double d = 0;
        auto [end, error] = std::from_chars(start, p, d);
        if (error != std::errc() || end != p || !std::isfinite(d)) throw SNotTaken{};
        return RValue_MakeReal(d);
    }

    // At '"': a key's string, or a value's (JSON_StringValue: an int64 for the "@i64@" form).
    RValue String(bool isKey)
    {
        ++m_p;
        const char* run = m_p;
        while (static_cast<unsigned char>(*m_p) >= 0x20 && *m_p != '"' && *m_p != '\\')
            ++m_p;
        if (*m_p == '"') {
            // No escapes: the text is taken from where it lies.
            m_scratch.assign(run, size_t(m_p - run));
            ++m_p;
            return Text(isKey);
        }
        m_scratch.assign(run, size_t(m_p - run));
        for (;;) {
            unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return Text(isKey);
            }
            if (c < 0x20) throw SNotTaken{};
            if (c != '\\') {
                m_scratch += char(c);
                ++m_p;
                continue;
            }
            Escape();
        }
    }

    RValue Text(bool isKey)
    {
        if (!isKey) return JSON_StringValue(m_scratch.c_str());
        RValue v;
        v.str = RefString_CreateN(m_scratch.data(), int32_t(m_scratch.size()));
        v.flags = 0;
        v.kind = VALUE_STRING;
        return v;
    }

    // At a backslash: appends what the escape stands for.
    void Escape()
    {
        char c = m_p[1];
        m_p += 2;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            m_scratch += c;
            return;
        case 'b':
            m_scratch += '\b';
            return;
        case 'f':
            m_scratch += '\f';
            return;
        case 'n':
            m_scratch += '\n';
            return;
        case 'r':
            m_scratch += '\r';
            return;
        case 't':
            m_scratch += '\t';
            return;
        case 'u':
            break;
        default:
            throw SNotTaken{};
        }
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            char h = *m_p;
            uint32_t digit = h >= '0' && h <= '9'   ? uint32_t(h - '0')
                             : h >= 'a' && h <= 'f' ? uint32_t(h - 'a' + 10)
                             : h >= 'A' && h <= 'F' ? uint32_t(h - 'A' + 10)
                                                    : 16;
            if (digit > 15) throw SNotTaken{};
            code = code << 4 | digit;
        }
        // NUL and surrogate halves are the library's to read.
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) throw SNotTaken{};
        if (code < 0x80) {
            m_scratch += char(code);
        } else if (code < 0x800) {
            m_scratch += char(0xC0 | (code >> 6));
            m_scratch += char(0x80 | (code & 0x3F));
        } else {
            m_scratch += char(0xE0 | (code >> 12));
            m_scratch += char(0x80 | ((code >> 6) & 0x3F));
            m_scratch += char(0x80 | (code & 0x3F));
        }
    }

    struct SMade
    {
        int32_t handle;
        bool isMap;
    };

    const char* m_p;
    int m_depth = 0;
    std::vector<SMade> m_made;
    std::string m_scratch;
};

} // namespace

int32_t JSON_ReadNewDsMap(const char* text)
{
    return CJsonReader(text).Read();
}
