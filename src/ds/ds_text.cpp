// ds_text.cpp: writing and reading the text form of every structure kind.
// Texts come from files and the network: every count is checked against the bytes left
// before anything is allocated, queue indices against the storage, a field that the text
// holds only in part makes it corrupt, and a text that fails a check leaves the structure
// as it was (a map is cleared first, as its reader always is). A field wholly past the end
// reads 0, as the format has it. Arrays nest by recursion, so both ways stop at the
// nesting limit.
#include "ds/ds_text.h"

#include <vector>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/memory_stream.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"

namespace {

// Writes each structure as a version number, its sizes and its values, and reads that back. A
// value is its kind followed by a payload that depends on the kind; WriteValueAt and ReadValueAt
// must agree on it field by field. The Read methods pick a layout from the version, and all but
// the colon map form gather the values in SValues before storing them. Stack, queue, list and
// priority then get their storage from StoreAll, while map and grid copy value by value. The
// writers use the newest version of each kind.
constexpr int32_t kStackVersion = 100, kQueueVersion = 200, kListVersion = 300, kMapVersion = 400,
                  kPriorityVersion = 500, kGridVersion = 600;

// Gives 0 rather than a negative number when the position has passed the end.
int64_t Remaining(const CStream* s)
{
    return s->m_capacity > s->m_position ? s->m_capacity - s->m_position : 0;
}

// Every value starts with its 4-byte kind (fields wholly past the end read as 0).
bool CountFits(const CStream* s, int64_t count)
{
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 40 bytes
    // left, a count of 10 passes and 11 does not.
    return count >= 0 && count <= Remaining(s) / 4;
}

// Some but not all of a field's bytes left: the text was cut inside it.
bool CutShort(const CStream* s, int64_t bytes)
{
    // With 3 bytes left, a 4-byte field is cut short; with 0 left it is not, and the read goes
    // ahead and gives 0.
    const int64_t left = Remaining(s);
    return left > 0 && left < bytes;
}

bool ReadInt32(CStream* s, int32_t* value)
{
    if (CutShort(s, 4)) return false;
    *value = s->ReadInteger();
    return true;
}

bool ReadReal(CStream* s, double* value)
{
    if (CutShort(s, 8)) return false;
    *value = s->ReadReal();
    return true;
}

bool ReadInt64(CStream* s, int64_t* value)
{
    if (CutShort(s, 8)) return false;
    *value = s->ReadInt64();
    return true;
}

// A string runs as far as the text goes; only its count must be whole.
bool ReadText(CStream* s, RValue* value)
{
    if (CutShort(s, 4)) return false;
    // The stream hands back a block that is freed here once the value has been made; null becomes
    // an empty string.
    char* text = s->ReadString();
    *value = DsValue_MakeString(text != nullptr ? text : "");
    MemoryManager::Free(text);
    return true;
}

// A value list that releases what it holds unless handed on.
struct SValues
{
    std::vector<RValue> v;
    // This is what lets the readers return false at any point: the values read so far are released
    // on the way out.
    ~SValues()
    {
        for (RValue& x : v)
            RValue_Free(&x);
    }
    bool AnyCollectable() const
    {
        for (const RValue& x : v)
            if (RValue_IsCollectable(x)) return true;
        return false;
    }
};

bool ReadValues(CStream* s, int64_t count, EDsValueLayout layout, SValues* out)
{
    if (!CountFits(s, count)) return false;
    out->v.reserve(size_t(out->v.size() + size_t(count)));
    for (int64_t i = 0; i < count; ++i) {
        // The placeholder goes in before the read, so a value that fails halfway is already in the
        // list and is released with it.
        out->v.push_back(RValue_MakeUndefined());
        if (!DsValue_ReadFromStream(&out->v.back(), s, layout)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* value, CStream* s, EDsValueLayout layout, int depth);

// n element values into a new array value.
bool ReadArrayElements(RValue* value, CStream* s, int32_t n, EDsValueLayout layout, int depth)
{
    if (!CountFits(s, n)) return false;
    auto* arr = new RefDynamicArrayOfRValue();
    *value = RValue_MakeArray(arr);
    // The value already refers to the array, so if an element fails, the caller can release the
    // partly filled array through it.
    arr->Resize(n);
    for (int32_t i = 0; i < n; ++i)
        if (!ReadValueAt(arr->Element(i), s, layout, depth + 1)) return false;
    return true;
}

// n rows, each an int32 length and that many values: an array of arrays.
bool ReadArrayRows(RValue* value, CStream* s, int32_t n, EDsValueLayout layout, int depth)
{
    if (!CountFits(s, n)) return false;
    auto* arr = new RefDynamicArrayOfRValue();
    *value = RValue_MakeArray(arr);
    arr->Resize(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t m = 0;
        // A row counts as a nesting level of its own: it is read at depth + 1, so its values are
        // at depth + 2, the same as for an array inside an array.
        if (!ReadInt32(s, &m) || !ReadArrayElements(arr->Element(i), s, m, layout, depth + 1)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* value, CStream* s, EDsValueLayout layout, int depth)
{
    // Paths below that return true without storing anything rely on this: they leave the value
    // undefined.
    RValue_SetUndefined(value);
    if (depth >= kMaxValueNesting) return false;
    int32_t kind = 0;
    if (!ReadInt32(s, &kind)) return false;
    double real = 0.0;
    int64_t wide = 0;
    int32_t narrow = 0;
    if (layout == EDsValueLayout::kLegacy) return ReadReal(s, &real) && ReadText(s, value);
    switch (kind) {
    case VALUE_REAL:
        if (!ReadReal(s, &real)) return false;
        *value = RValue_MakeReal(real);
        return true;
    case VALUE_BOOL: {
        // Nothing is read after the kind here, so the value stays undefined and the next field
        // starts at once.
        if (layout == EDsValueLayout::kVersion1) return true;
        if (!ReadReal(s, &real)) return false;
        *value = RValue_MakeReal(real);
        // A bool carries its payload as a real, so it is built as one and only its kind is
        // changed.
        value->kind = VALUE_BOOL;
        return true;
    }
    case VALUE_STRING:
        return ReadText(s, value);
    case VALUE_ARRAY: {
        int32_t n = 0;
        if (!ReadInt32(s, &n)) return false;
        if (layout == EDsValueLayout::kCurrent) return ReadArrayElements(value, s, n, layout, depth);
        // In version 2 a single row is flattened: counts 1 and 3 give one array of three values,
        // while a first count of 2 gives an array of two row arrays.
        if (layout == EDsValueLayout::kVersion2 && n == 1)
            return ReadInt32(s, &narrow) && ReadArrayElements(value, s, narrow, layout, depth);
        return ReadArrayRows(value, s, n, layout, depth);
    }
    default:
        break;
    }
    if (layout == EDsValueLayout::kVersion1) return true; // reads nothing more
    switch (kind) {
    // A pointer from outside text is never made a pointer again: it reads as its number.
    case VALUE_PTR:
    case VALUE_INT64:
        if (!ReadInt64(s, &wide)) return false;
        *value = RValue_MakeInt64(wide);
        return true;
    case VALUE_REF: {
        if (!ReadInt64(s, &wide)) return false;
        *value = RValue_MakeInt64(wide);
        value->kind = VALUE_REF;
        return true;
    }
    case VALUE_UNDEFINED:
        return true;
    case VALUE_INT32:
        if (!ReadInt32(s, &narrow)) return false;
        *value = RValue_MakeInt32(narrow);
        return true;
    default:
        // The writer also puts nothing after the kind of an unsupported type, so going on from
        // here keeps both sides in step. The value stays undefined.
        g_DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", kind);
        return true;
    }
}

// Maps base + 1 to base + 3 onto 1 to 3 and the rest onto 0, which the readers refuse. With base
// 100, 103 gives 3, while a queue's 203 gives 0, so one kind's text is not taken for another's.
int32_t ReadVersion(CStream* s, int32_t base)
{
    int32_t version = s->ReadInteger();
    return (version >= base + 1 && version <= base + 3) ? version - base : 0;
}

// The legacy flag wins over the version. Callers have already turned version 0 away, so the last
// case means 3.
EDsValueLayout LayoutOf(int32_t version, bool legacy)
{
    if (legacy) return EDsValueLayout::kLegacy;
    return version == 1 ? EDsValueLayout::kVersion1
                        : (version == 2 ? EDsValueLayout::kVersion2 : EDsValueLayout::kCurrent);
}

// Copies values into fresh storage under the owner bracket (the proxy is made first when
// one of them is collectable).
RValue* StoreAll(const SValues& in, DS_GCProxy** proxy, int32_t kind, void* structure)
{
    // No values means no block and no proxy; the callers then record a size of 0 beside the null.
    if (in.v.empty()) return nullptr;
    if (in.AnyCollectable()) DsProxy_Ensure(proxy, kind, structure);
    auto* block =
        static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * in.v.size(), __FILE__, __LINE__, true));
    if (block == nullptr) Ds_OutOfMemory(sizeof(RValue) * uint64_t(in.v.size()));
    DsOwnerBracket owner(*proxy);
    // The storage takes references of its own, since the list releases its own when it goes out of
    // scope.
    for (size_t i = 0; i < in.v.size(); ++i)
        RValue_Copy(&block[i], &in.v[i]);
    return block;
}

// The terminator gives -1 like any other character that is no hex digit, so a field with an odd
// digit count ends cleanly.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One field of the legacy colon map text: hex pairs up to ':' or ',' or the end.
std::vector<uint8_t> DsHex_DecodeField(const char** cursor)
{
    std::vector<uint8_t> bytes;
    const char* p = *cursor;
    while (*p != '\0' && *p != ':' && *p != ',') {
        int hi = HexDigit(p[0]);
        // The second character is read only after the first proved to be a digit, so the read
        // cannot go past the terminator.
        int lo = hi >= 0 ? HexDigit(p[1]) : -1;
        if (lo < 0) {
            // For "4A5:" the field is the single byte 4A: the pair "5:" is broken, and the cursor
            // still stops at the colon.
            while (*p != '\0' && *p != ':' && *p != ',')
                ++p; // a broken pair ends the field
            break;
        }
        bytes.push_back(uint8_t(hi << 4 | lo));
        p += 2;
    }
    *cursor = p;
    return bytes;
}

RValue LegacyField(const std::vector<uint8_t>& bytes, bool isString)
{
    if (isString)
        return DsValue_MakeStringN(reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()));
    uint64_t bits = 0; // most significant byte first; missing low bytes stay 0
    // The bytes are the bit pattern of a double. Two bytes 3F F0 become 3FF0000000000000, which is
    // 1.0; bytes after the eighth are ignored.
    for (size_t i = 0; i < 8 && i < bytes.size(); ++i)
        bits |= uint64_t(bytes[i]) << (8 * (7 - i));
    RValue v = RValue_MakeUndefined();
    v.v64 = int64_t(bits);
    v.kind = VALUE_REAL;
    return v;
}

// Each record is a flag digit, a key and a value, with a comma between records. "3:61:62" adds the
// string key "a" with the string value "b". A malformed record ends the loop, yet the pairs before
// it stay and the result is true.
bool ReadColonMap(CDS_Map* map, const char* text)
{
    const char* p = text;
    while (*p != '\0') {
        int flags = *p - '0';
        if (flags < 0 || flags > 9 || p[1] != ':') break;
        p += 2;
        std::vector<uint8_t> keyBytes = DsHex_DecodeField(&p);
        if (*p != ':') break;
        ++p;
        std::vector<uint8_t> valueBytes = DsHex_DecodeField(&p);
        // Bit 1 of the flags marks the key as a string and bit 2 the value; without its bit, a
        // field is a real.
        RValue key = LegacyField(keyBytes, (flags & 1) != 0);
        RValue value = LegacyField(valueBytes, (flags & 2) != 0);
        map->AppendPair(DsValue_Hash(key), key, value);
        RValue_Free(&key);
        RValue_Free(&value);
        if (*p == ',') ++p;
    }
    return true;
}

} // namespace

namespace {

void WriteValueAt(CStream* s, const RValue& v, int depth)
{
    // Bits outside the mask are dropped, so the text holds the bare kind that the reader's switch
    // expects.
    uint32_t kind = v.kind & KIND_MASK;
    s->WriteInteger(int32_t(kind));
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        s->WriteReal(v.real);
        break;
    case VALUE_STRING:
        s->WriteString(v.str != nullptr ? v.str->m_text : nullptr);
        break;
    case VALUE_ARRAY: {
        int32_t n = v.arr != nullptr ? v.arr->m_length : 0;
        // The reader stops at the same depth: a deeper array would write a text that no
        // read gives back.
        if (n > 0 && depth + 1 >= kMaxValueNesting) {
            KVError("Data structure text: nesting too deep (more than %d levels of arrays)",
                    kMaxValueNesting);
            n = 0; // errors suppressed: the array is cut here
        }
        // Written after the possible cut, so the count matches the elements that follow. An empty
        // array at the last level is allowed, since the reader then meets no deeper value.
        s->WriteInteger(n);
        for (int32_t i = 0; i < n; ++i)
            WriteValueAt(s, *v.arr->Element(i), depth + 1);
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        s->WriteInt64(v.v64);
        break;
    case VALUE_UNDEFINED:
        break;
    case VALUE_INT32:
        s->WriteInteger(v.v32);
        break;
    default:
        g_DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", int(v.kind));
        break;
    }
}

} // namespace

void DsValue_WriteToStream(CStream* s, const RValue& v)
{
    WriteValueAt(s, v, 0);
}

bool DsValue_ReadFromStream(RValue* value, CStream* stream, EDsValueLayout layout)
{
    if (ReadValueAt(value, stream, layout, 0)) return true;
    // A failure deep inside an array can leave it half filled; the caller gets undefined instead.
    RValue_SetUndefined(value);
    return false;
}

char* CDS_Stack::Write() const
{
    CStream s(64);
    s.WriteInteger(kStackVersion + 3);
    s.WriteInteger(m_count);
    // From the bottom up and only to the count, so popped values still lying in their slots stay
    // out of the text.
    for (int32_t i = 0; i < m_count; ++i)
        DsValue_WriteToStream(&s, m_elements[i]);
    return s.ConvertToString();
}

bool CDS_Stack::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kStackVersion);
    int32_t count = 0;
    if (version == 0 || !ReadInt32(&s, &count)) return false;
    SValues values;
    if (!ReadValues(&s, count, LayoutOf(version, legacy), &values)) return false;
    // Nothing can be refused after this point, so the old contents go only now.
    Clear();
    m_elements = StoreAll(values, &m_proxy, DS_KIND_STACK, this);
    m_count = m_capacity = int32_t(values.v.size());
    return true;
}

char* CDS_Queue::Write() const
{
    CStream s(64);
    s.WriteInteger(kQueueVersion + 3);
    s.WriteInteger(m_tail);
    s.WriteInteger(m_head);
    s.WriteInteger(m_capacity);
    // The whole capacity is written, including slots before the head and after the tail, because
    // head and tail are saved as indices into it.
    for (int32_t i = 0; i < m_capacity; ++i)
        DsValue_WriteToStream(&s, m_elements[i]);
    return s.ConvertToString();
}

bool CDS_Queue::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kQueueVersion);
    int32_t tail = 0, head = 0, n = 0;
    if (version == 0 || !ReadInt32(&s, &tail) || !ReadInt32(&s, &head) || !ReadInt32(&s, &n)) return false;
    // Head 2, tail 5 and 8 slots give three values in slots 2 to 4; head 6 with tail 5 would give
    // a size of -1 and is refused.
    if (head < 0 || head > tail || tail > n) return false;
    SValues values;
    if (!ReadValues(&s, n, LayoutOf(version, legacy), &values)) return false;
    Clear();
    // The queue's Clear keeps its block, so it must be freed here before the pointer is replaced.
    MemoryManager::Free(m_elements);
    m_elements = StoreAll(values, &m_proxy, DS_KIND_QUEUE, this);
    m_capacity = m_allocated = n;
    m_tail = tail;
    m_head = head;
    return true;
}

char* CDS_List::Write() const
{
    CStream s(64);
    s.WriteInteger(kListVersion + 3);
    s.WriteInteger(m_size);
    for (int32_t i = 0; i < m_size; ++i)
        DsValue_WriteToStream(&s, m_elements[i]);
    return s.ConvertToString();
}

bool CDS_List::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kListVersion);
    int32_t size = 0;
    if (version == 0 || !ReadInt32(&s, &size)) return false;
    SValues values;
    if (!ReadValues(&s, size, LayoutOf(version, legacy), &values)) return false;
    Clear();
    Adopt(StoreAll(values, &m_proxy, DS_KIND_LIST, this), int32_t(values.v.size()));
    return true;
}

char* CDS_Map::Write() const
{
    CStream s(64);
    s.WriteInteger(kMapVersion + 3);
    s.WriteInteger(m_count);
    // Key and value alternate, and the reader takes them back in pairs. The count written above is
    // in pairs, not values.
    for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
        DsValue_WriteToStream(&s, node->pair.key);
        DsValue_WriteToStream(&s, node->pair.value);
    }
    return s.ConvertToString();
}

bool CDS_Map::Read(const char* text)
{
    Clear();
    // In this order, text[1] is read only when text[0] is not the terminator.
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') return ReadColonMap(this, text);
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kMapVersion);
    int32_t count = 0;
    if (version == 0 || !ReadInt32(&s, &count)) return false;
    // A pair needs at least two 4-byte kinds, so 24 bytes left allow 3 pairs.
    if (count < 0 || count > Remaining(&s) / 8) return false;
    SValues values;
    if (!ReadValues(&s, int64_t(count) * 2, LayoutOf(version, false), &values)) return false;
    for (size_t i = 0; i + 1 < values.v.size(); i += 2)
        Add(values.v[i], values.v[i + 1]);
    return true;
}

char* CDS_Priority::Write() const
{
    CStream s(64);
    s.WriteInteger(kPriorityVersion + 3);
    s.WriteInteger(m_count);
    // All priorities come first and then all values, in the same slot order, so index i in both
    // lists belongs to one entry.
    for (int32_t i = 0; i < m_count; ++i)
        DsValue_WriteToStream(&s, m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i)
        DsValue_WriteToStream(&s, m_values[i]);
    return s.ConvertToString();
}

bool CDS_Priority::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kPriorityVersion);
    int32_t count = 0;
    if (version == 0 || !ReadInt32(&s, &count)) return false;
    EDsValueLayout layout = LayoutOf(version, legacy);
    SValues priorities, values;
    if (!ReadValues(&s, count, layout, &priorities)) return false;
    // The count is checked again against what the priorities left over, and both lists are
    // complete before Clear runs.
    if (!ReadValues(&s, count, layout, &values)) return false;
    Clear();
    RValue* p = StoreAll(priorities, &m_proxy, DS_KIND_PRIORITY, this);
    RValue* v = StoreAll(values, &m_proxy, DS_KIND_PRIORITY, this);
    // Values go first and priorities second, the reverse of the reading order. Both have the same
    // type, so a swap would still compile.
    Adopt(v, p, count);
    return true;
}

char* CDS_Grid::Write() const
{
    CStream s(64);
    s.WriteInteger(kGridVersion + 3);
    s.WriteInteger(m_width);
    s.WriteInteger(m_height);
    if (m_cells != nullptr) {
        // The text runs column by column, though the cells lie row by row. For width 2 and height
        // 3 the cell indices are 0, 2, 4, 1, 3, 5.
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y)
                DsValue_WriteToStream(&s, m_cells[x + int64_t(y) * m_width]);
    }
    return s.ConvertToString();
}

bool CDS_Grid::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kGridVersion);
    int32_t width = 0, height = 0;
    if (version == 0 || !ReadInt32(&s, &width) || !ReadInt32(&s, &height)) return false;
    // Each size is tested by itself, since two negatives such as -2 and -3 would multiply to a
    // valid-looking 6.
    if (width < 0 || height < 0) return false;
    SValues values;
    // The product is 64-bit, so large sizes cannot wrap around to a small count that would pass
    // the check.
    if (!ReadValues(&s, int64_t(width) * height, LayoutOf(version, legacy), &values)) return false;
    SetSize(width, height);
    if (m_cells == nullptr) return true;
    if (values.AnyCollectable()) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
    DsOwnerBracket owner(m_proxy);
    size_t i = 0;
    // The loops must nest as in Write, x outside and y inside, or the grid would come back with
    // its cells in the wrong places.
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y)
            RValue_Copy(Cell(x, y), &values.v[i++]);
    return true;
}
