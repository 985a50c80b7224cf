// ds_text.cpp: writing and reading the text form of every structure kind.
// Texts come from files and the network: every count is checked against the bytes left
// before anything is allocated, queue indices against the storage, and a text that fails
// a check leaves the structure as it was (a map is cleared first, as its reader always is).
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

namespace {

constexpr int kMaxArrayDepth = 256; // deeper nesting in a text is refused, not recursed into
constexpr int32_t kStackVersion = 100, kQueueVersion = 200, kListVersion = 300, kMapVersion = 400,
                  kPriorityVersion = 500, kGridVersion = 600;

int64_t Remaining(const CStream* s)
{
    return s->m_capacity > s->m_position ? s->m_capacity - s->m_position : 0;
}

// Every value starts with its 4-byte kind (fields cut short by the end read as 0).
bool CountFits(const CStream* s, int64_t count)
{
    return count >= 0 && count <= Remaining(s) / 4;
}

// A value list that releases what it holds unless handed on.
struct SValues
{
    std::vector<RValue> v;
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
        int32_t m = s->ReadInteger();
        if (!ReadArrayElements(arr->Element(i), s, m, layout, depth + 1)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* value, CStream* s, EDsValueLayout layout, int depth)
{
    RValue_SetUndefined(value);
    if (depth > kMaxArrayDepth) return false;
    int32_t kind = s->ReadInteger();
    if (layout == EDsValueLayout::kLegacy) {
        s->ReadReal();
        char* text = s->ReadString();
        *value = DsValue_MakeString(text != nullptr ? text : "");
        MemoryManager::Free(text);
        return true;
    }
    switch (kind) {
    case VALUE_REAL:
        *value = RValue_MakeReal(s->ReadReal());
        return true;
    case VALUE_BOOL: {
        if (layout == EDsValueLayout::kVersion1) return true;
        *value = RValue_MakeReal(s->ReadReal());
        value->kind = VALUE_BOOL;
        return true;
    }
    case VALUE_STRING: {
        char* text = s->ReadString();
        *value = DsValue_MakeString(text != nullptr ? text : "");
        MemoryManager::Free(text);
        return true;
    }
    case VALUE_ARRAY: {
        int32_t n = s->ReadInteger();
        if (layout == EDsValueLayout::kCurrent) return ReadArrayElements(value, s, n, layout, depth);
        if (layout == EDsValueLayout::kVersion2 && n == 1)
            return ReadArrayElements(value, s, s->ReadInteger(), layout, depth);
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
        *value = RValue_MakeInt64(s->ReadInt64());
        return true;
    case VALUE_REF: {
        *value = RValue_MakeInt64(s->ReadInt64());
        value->kind = VALUE_REF;
        return true;
    }
    case VALUE_UNDEFINED:
        return true;
    case VALUE_INT32:
        *value = RValue_MakeInt32(s->ReadInteger());
        return true;
    default:
        g_DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", kind);
        return true;
    }
}

int32_t ReadVersion(CStream* s, int32_t base)
{
    int32_t version = s->ReadInteger();
    return (version >= base + 1 && version <= base + 3) ? version - base : 0;
}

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
    if (in.v.empty()) return nullptr;
    if (in.AnyCollectable()) DsProxy_Ensure(proxy, kind, structure);
    auto* block =
        static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * in.v.size(), __FILE__, __LINE__, true));
    if (block == nullptr) Ds_OutOfMemory("reading a data structure");
    DsOwnerBracket owner(*proxy);
    for (size_t i = 0; i < in.v.size(); ++i)
        RValue_Copy(&block[i], &in.v[i]);
    return block;
}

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
        int lo = hi >= 0 ? HexDigit(p[1]) : -1;
        if (lo < 0) {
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
    for (size_t i = 0; i < 8 && i < bytes.size(); ++i)
        bits |= uint64_t(bytes[i]) << (8 * (7 - i));
    RValue v = RValue_MakeUndefined();
    v.v64 = int64_t(bits);
    v.kind = VALUE_REAL;
    return v;
}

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

void DsValue_WriteToStream(CStream* s, const RValue& v)
{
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
        s->WriteInteger(n);
        for (int32_t i = 0; i < n; ++i)
            DsValue_WriteToStream(s, *v.arr->Element(i));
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

bool DsValue_ReadFromStream(RValue* value, CStream* stream, EDsValueLayout layout)
{
    if (ReadValueAt(value, stream, layout, 0)) return true;
    RValue_SetUndefined(value);
    return false;
}

char* CDS_Stack::Write() const
{
    CStream s(64);
    s.WriteInteger(kStackVersion + 3);
    s.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        DsValue_WriteToStream(&s, m_elements[i]);
    return s.ConvertToString();
}

bool CDS_Stack::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kStackVersion);
    if (version == 0) return false;
    SValues values;
    if (!ReadValues(&s, s.ReadInteger(), LayoutOf(version, legacy), &values)) return false;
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
    for (int32_t i = 0; i < m_capacity; ++i)
        DsValue_WriteToStream(&s, m_elements[i]);
    return s.ConvertToString();
}

bool CDS_Queue::Read(const char* text, bool legacy)
{
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kQueueVersion);
    if (version == 0) return false;
    int32_t tail = s.ReadInteger();
    int32_t head = s.ReadInteger();
    int32_t n = s.ReadInteger();
    if (head < 0 || head > tail || tail > n) return false;
    SValues values;
    if (!ReadValues(&s, n, LayoutOf(version, legacy), &values)) return false;
    Clear();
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
    if (version == 0) return false;
    SValues values;
    if (!ReadValues(&s, s.ReadInteger(), LayoutOf(version, legacy), &values)) return false;
    Clear();
    Adopt(StoreAll(values, &m_proxy, DS_KIND_LIST, this), int32_t(values.v.size()));
    return true;
}

char* CDS_Map::Write() const
{
    CStream s(64);
    s.WriteInteger(kMapVersion + 3);
    s.WriteInteger(m_count);
    for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
        DsValue_WriteToStream(&s, node->pair.key);
        DsValue_WriteToStream(&s, node->pair.value);
    }
    return s.ConvertToString();
}

bool CDS_Map::Read(const char* text)
{
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') return ReadColonMap(this, text);
    CStream s(0);
    s.ConvertFromString(text);
    int32_t version = ReadVersion(&s, kMapVersion);
    if (version == 0) return false;
    int32_t count = s.ReadInteger();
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
    if (version == 0) return false;
    int32_t count = s.ReadInteger();
    EDsValueLayout layout = LayoutOf(version, legacy);
    SValues priorities, values;
    if (!ReadValues(&s, count, layout, &priorities)) return false;
    if (!ReadValues(&s, count, layout, &values)) return false;
    Clear();
    RValue* p = StoreAll(priorities, &m_proxy, DS_KIND_PRIORITY, this);
    RValue* v = StoreAll(values, &m_proxy, DS_KIND_PRIORITY, this);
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
    if (version == 0) return false;
    int32_t width = s.ReadInteger();
    int32_t height = s.ReadInteger();
    if (width < 0 || height < 0) return false;
    SValues values;
    if (!ReadValues(&s, int64_t(width) * height, LayoutOf(version, legacy), &values)) return false;
    SetSize(width, height);
    if (m_cells == nullptr) return true;
    if (values.AnyCollectable()) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
    DsOwnerBracket owner(m_proxy);
    size_t i = 0;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y)
            RValue_Copy(Cell(x, y), &values.v[i++]);
    return true;
}
