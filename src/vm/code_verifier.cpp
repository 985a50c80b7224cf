// code_verifier.cpp: see code_verifier.h.
// The walk is a data-flow pass over the block: states (the operand stack as typed items, and
// the try records the frame may hold) are kept only where paths can meet (entry points and
// branch targets); straight runs of instructions are followed from there. Items join only at
// equal sizes, and strings, values and slot references only with themselves, so at every
// instruction the stack's layout is the same on every path; only the knowledge of constants
// and of try records widens, which bounds the number of times a state can change.
#include "vm/code_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "room/instance.h"
#include "vm/break_instructions.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/script.h"

namespace {

// Operand-stack items. Scalars hold no reference and may be copied or dropped as bytes;
// strings and values own what they hold; a slot reference points into an array's storage
// and is only followed by pushaf, pushac and popaf; a with-record is opaque (24 to 40 bytes).
enum class EItem : uint8_t { Scalar4, Scalar8, String, Value, SlotRef, With };
static_assert(uint8_t(EItem::With) == uint8_t(EVerifierItem::With) && uint8_t(EItem::String) == uint8_t(EVerifierItem::String));

constexpr uint32_t kWithBytes = 40;           // the largest with-record, for the stack maximum
constexpr uint64_t kStackCeiling = 16u << 20; // no compiled code comes near this
constexpr size_t kMaxTryStacks = 16;          // record layouts one instruction may see

struct SItem {
    EItem kind = EItem::Scalar4;
    bool known = false;  // value holds the integer this item was pushed as
    int32_t value = 0;
};

inline uint32_t ItemBytes(EItem kind)
{
    static constexpr uint8_t kBytes[] = {4, 8, 8, 16, 16, kWithBytes};  // in the order of EItem
    return kBytes[uint8_t(kind)];
}

const char* ItemName(EItem kind)
{
    switch (kind) {
    case EItem::Scalar4: return "a 4-byte number";
    case EItem::Scalar8: return "an 8-byte number";
    case EItem::String: return "a string";
    case EItem::Value: return "a value";
    case EItem::SlotRef: return "a slot reference";
    case EItem::With: return "a with-block record";
    }
    return "?";
}

bool Owns(EItem kind) { return kind == EItem::String || kind == EItem::Value || kind == EItem::SlotRef; }

// The item a typed operand of the given data type occupies; false for types without a slot.
bool ItemOfType(uint32_t type, EItem* kind)
{
    switch (type) {
    case VMT_Real:
    case VMT_Int64: *kind = EItem::Scalar8; return true;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool: *kind = EItem::Scalar4; return true;
    case VMT_String: *kind = EItem::String; return true;
    case VMT_Variable: *kind = EItem::Value; return true;
    default: return false;
    }
}

SItem Item(EItem kind) { return {kind, false, 0}; }
SItem Known(EItem kind, int32_t value) { return {kind, true, value}; }

// Which instance targets change what a variable instruction takes from the stack.
int NamingValues(int32_t target) { return target == VMTARGET_StackTop ? 1 : target == VMTARGET_Member ? 2 : 0; }
bool DeletePushesAnswer(int32_t target)
{
    return target == VMTARGET_Local || target == VMTARGET_ArgScope || target == VMTARGET_Member;
}

// ---------------------------------------------------------------------------------------------
// Try records: the frame's list of records is a stack of the item depths at their hooks (-1 for
// a record that can never resume). A path may hold one of several such stacks; the sets are
// interned so a state names one by index.

class CTrySets {
public:
    CTrySets() { Intern({{}}); }

    // Every stack gains a record at `depth`.
    uint32_t Push(uint32_t set, int32_t depth)
    {
        std::vector<std::vector<int32_t>> stacks = m_sets[set];
        for (auto& s : stacks)
            s.push_back(depth);
        return Intern(std::move(stacks));
    }
    // Every stack loses its newest record (an empty one stays empty).
    uint32_t Pop(uint32_t set)
    {
        std::vector<std::vector<int32_t>> stacks = m_sets[set];
        for (auto& s : stacks)
            if (!s.empty()) s.pop_back();
        return Intern(std::move(stacks));
    }
    // Union; false when it would hold too many stacks to follow.
    bool Join(uint32_t a, uint32_t b, uint32_t* out)
    {
        if (a == b) {
            *out = a;
            return true;
        }
        std::vector<std::vector<int32_t>> stacks = m_sets[a];
        stacks.insert(stacks.end(), m_sets[b].begin(), m_sets[b].end());
        *out = Intern(std::move(stacks));
        return m_sets[*out].size() <= kMaxTryStacks;
    }
    // The deepest hook depth of any record that can resume; the stack must not sink below it.
    int32_t Floor(uint32_t set) const { return m_floor[set]; }

private:
    uint32_t Intern(std::vector<std::vector<int32_t>> stacks)
    {
        std::sort(stacks.begin(), stacks.end());
        stacks.erase(std::unique(stacks.begin(), stacks.end()), stacks.end());
        auto [it, added] = m_index.emplace(stacks, uint32_t(m_sets.size()));
        if (added) {
            int32_t floor = -1;
            for (const auto& s : stacks)
                for (int32_t d : s)
                    floor = std::max(floor, d);
            m_floor.push_back(floor);
            m_sets.push_back(std::move(stacks));
        }
        return it->second;
    }

    std::vector<std::vector<std::vector<int32_t>>> m_sets;
    std::map<std::vector<std::vector<int32_t>>, uint32_t> m_index;
    std::vector<int32_t> m_floor;
};

// ---------------------------------------------------------------------------------------------

struct SState {
    uint32_t first;  // items in the arena
    uint32_t count;
    uint32_t tries;
    uint32_t root;
};

struct SWork {
    std::vector<SItem> items;  // bottom first
    uint64_t bytes = 0;        // what the items take on the stack (with-records at most)
    uint32_t tries = 0;
    uint32_t root = 0;
    size_t low = 0;  // the fewest items the current instruction left before pushing
};

// One check at a time; its buffers (and the interned try sets, which hold no block's data)
// are kept from block to block, so checking a whole CODE chunk allocates little.
class CVerifier {
public:
    bool Run(const uint8_t* code, uint32_t size, const SVerifierNames& names, const uint32_t* starts, size_t count,
             SVerifiedCode* out, SVerifierError* error);
    // The next Run notes the stack at the instruction at `offset` into `out` (null: none).
    void Probe(uint32_t offset, SVerifierStack* out)
    {
        m_probe = offset;
        m_probeOut = out;
        m_probed = false;
    }
    bool Probed() const { return m_probed; }

private:
    enum EFlow : uint8_t { kNext = 1, kJump = 2 };

    bool Decode();
    bool Walk(const uint32_t* starts, size_t count);
    bool Follow(uint32_t leader);
    bool Step(uint32_t i, SWork& w, uint8_t* flow);
    bool Merge(int32_t index, const SWork& w);
    void MergeEnd(const SWork& w);
    bool Jump(uint32_t i, uint32_t word, SWork& w);
    bool AddEntry(uint32_t offset, const SWork& w);
    void SetSite(const SVerifierTrySite& site, bool checked);

    [[gnu::cold, gnu::noinline]] bool Fail(uint32_t offset, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    uint32_t Word(uint32_t offset) const;

    // Stack effects of the current instruction.
    uint32_t Operand() const;
    bool Pop(SWork& w, SItem* item);
    void Drop(SWork& w, size_t n);
    bool PopAs(SWork& w, EItem kind, SItem* item = nullptr);
    bool PopType(SWork& w, uint32_t type, SItem* item = nullptr);
    bool PopOperand(SWork& w, uint32_t type);
    bool PopValues(SWork& w, int32_t n);
    void Push(SWork& w, SItem item);
    bool CoverTop(SWork& w, uint64_t bytes, size_t* items, uint64_t* covered);
    bool TopBytes(SWork& w, uint64_t bytes, size_t* items);

    bool VariableRead(uint32_t i, uint32_t word, SWork& w);
    bool VariableWrite(uint32_t i, uint32_t word, SWork& w, uint8_t* flow);
    bool DecodeTarget(uint32_t i, uint32_t word, SWork& w, bool isDelete, int* naming, bool* answers);
    bool Dup(uint32_t word, SWork& w);
    bool PopSwap(uint32_t word, SWork& w);
    bool Binary(uint32_t word, SWork& w, uint8_t* flow);
    bool Unary(uint32_t word, SWork& w, uint8_t* flow);
    bool Compare(uint32_t word, SWork& w, uint8_t* flow);
    bool Convert(uint32_t word, SWork& w, uint8_t* flow);
    bool Call(uint32_t i, uint32_t word, SWork& w, uint8_t* flow);
    bool Break(uint32_t i, uint32_t word, SWork& w, uint8_t* flow);

    const uint8_t* m_code = nullptr;
    uint32_t m_size = 0;
    const SVerifierNames* m_names = nullptr;
    SVerifierError* m_error = nullptr;
    uint32_t m_at = 0;  // the instruction being checked, for messages

    std::vector<uint32_t> m_offsets;  // instruction index -> byte offset; one past: m_size
    std::vector<uint32_t> m_words;    // instruction index -> its word
    std::vector<int32_t> m_indexOf;   // word -> instruction index, -1 inside an instruction
    std::vector<uint8_t> m_leader;    // states are kept at leaders
    std::vector<uint8_t> m_seen;      // followed as part of a run
    std::vector<int32_t> m_stateOf;   // index into m_states, -1 none
    std::vector<SState> m_states;
    std::vector<SItem> m_arena;
    std::vector<uint32_t> m_queue;
    std::vector<uint8_t> m_queued;
    std::vector<uint8_t> m_facts;
    std::vector<SVerifierTrySite> m_sites;  // by hook offset, in the order found
    SWork m_run;                           // the state a run follows
    CTrySets m_tries;
    uint64_t m_maxStack = 0;
    bool m_reachesEnd = false;
    bool m_endValue = true;
    bool m_restart = false;
    uint32_t m_probe = 0;
    SVerifierStack* m_probeOut = nullptr;
    bool m_probed = false;
};

bool CVerifier::Fail(uint32_t offset, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_error) {
        m_error->offset = offset;
        m_error->what = text;
    }
    return false;
}

uint32_t CVerifier::Word(uint32_t offset) const
{
    uint32_t word;
    std::memcpy(&word, m_code + offset, 4);
    return word == kBreakpointWord ? Breakpoint_OriginalWord(m_code + offset) : word;
}

// The operand word of the instruction being checked.
uint32_t CVerifier::Operand() const
{
    uint32_t v;
    std::memcpy(&v, m_code + m_at + 4, 4);
    return v;
}

bool CVerifier::Decode()
{
    uint32_t words = m_size / 4;
    m_indexOf.assign(size_t(words) + 1, -1);
    m_offsets.clear();
    m_words.clear();
    for (uint32_t o = 0; o + 4 <= m_size;) {
        uint32_t word = Word(o);
        m_indexOf[o / 4] = int32_t(m_offsets.size());
        m_offsets.push_back(o);
        m_words.push_back(word);
        o += VMWord_Length(word);
    }
    size_t count = m_offsets.size();
    m_indexOf[words] = int32_t(count);
    m_offsets.push_back(m_size);
    m_leader.assign(count + 1, 0);
    m_seen.assign(count, 0);
    m_facts.assign(count, 0);
    // Branch targets are where paths meet. A target that is no instruction start is only an
    // error on a path that reaches its branch.
    for (size_t i = 0; i < count; ++i) {
        uint32_t word = m_words[i];
        uint32_t slot = VMWord_Slot(word);
        bool branches = slot == VMSLOT_B || slot == VMSLOT_Bt || slot == VMSLOT_Bf || slot == VMSLOT_PushEnv ||
                        (slot == VMSLOT_PopEnv && ((word >> 16) & 0xFF) != 0xF0);
        if (!branches) continue;
        int64_t target = int64_t(m_offsets[i]) + int64_t(VMWord_BranchOffset(word)) * 4;
        if (target >= 0 && target < int64_t(m_size) && (target & 3) == 0 && m_indexOf[target / 4] >= 0)
            m_leader[size_t(m_indexOf[target / 4])] = 1;
    }
    return true;
}

bool CVerifier::Run(const uint8_t* code, uint32_t size, const SVerifierNames& names, const uint32_t* starts,
                    size_t count, SVerifiedCode* out, SVerifierError* error)
{
    m_code = code;
    m_size = size;
    m_names = &names;
    m_error = error;
    Decode();
    for (size_t r = 0; r < count; ++r) {
        uint32_t start = starts[r];
        if (start >= m_size) continue;  // runs nothing
        if ((start & 3) != 0 || m_indexOf[start / 4] < 0) {
            if (error) error->entry = uint32_t(r);
            return Fail(start, "starts inside an instruction");
        }
        m_leader[size_t(m_indexOf[start / 4])] = 1;
    }
    // A catch offset found on the way that a run had already passed through becomes a leader,
    // and the walk starts over so that both ways into it meet there.
    do {
        m_restart = false;
        if (!Walk(starts, count)) return false;
    } while (m_restart);

    out->maxStack = uint32_t(m_maxStack);
    out->endsWithValue = m_reachesEnd && m_endValue;
    out->entries.assign(starts, starts + count);
    std::sort(out->entries.begin(), out->entries.end());
    out->entries.erase(std::unique(out->entries.begin(), out->entries.end()), out->entries.end());
    out->facts.clear();
    for (size_t i = 0; i + 1 < m_offsets.size(); ++i)
        if (m_facts[i]) out->facts.push_back({m_offsets[i], m_facts[i]});
    out->trySites = m_sites;
    std::sort(out->trySites.begin(), out->trySites.end(),
              [](const SVerifierTrySite& a, const SVerifierTrySite& b) { return a.hookOffset < b.hookOffset; });
    return true;
}

bool CVerifier::Walk(const uint32_t* starts, size_t count)
{
    size_t instructions = m_offsets.size() - 1;
    m_stateOf.assign(instructions, -1);
    m_states.clear();
    m_arena.clear();
    m_queue.clear();
    m_queued.assign(instructions, 0);
    std::fill(m_seen.begin(), m_seen.end(), 0);
    std::fill(m_facts.begin(), m_facts.end(), 0);
    m_sites.clear();
    m_maxStack = 0;
    m_reachesEnd = false;
    m_endValue = true;

    SWork& w = m_run;
    w.items.clear();
    w.tries = 0;
    for (size_t r = 0; r < count; ++r) {
        if (starts[r] >= m_size) continue;
        w.root = uint32_t(r);
        if (!Merge(m_indexOf[starts[r] / 4], w)) return false;
    }
    while (!m_queue.empty()) {
        uint32_t leader = m_queue.back();
        m_queue.pop_back();
        m_queued[leader] = 0;
        if (!Follow(leader)) {
            if (m_error) m_error->entry = m_states[size_t(m_stateOf[leader])].root;
            return false;
        }
    }
    return true;
}

// Follows the run that starts at a leader until it ends or meets another leader.
bool CVerifier::Follow(uint32_t leader)
{
    const SState& s = m_states[size_t(m_stateOf[leader])];
    SWork& w = m_run;
    w.items.assign(m_arena.begin() + s.first, m_arena.begin() + s.first + s.count);
    w.bytes = 0;
    for (const SItem& item : w.items)
        w.bytes += ItemBytes(item.kind);
    w.tries = s.tries;
    w.root = s.root;
    m_maxStack = std::max(m_maxStack, w.bytes);
    for (uint32_t i = leader;;) {
        if (i != leader && m_leader[i]) return Merge(int32_t(i), w);
        m_seen[i] = 1;
        m_at = m_offsets[i];
        uint8_t flow = 0;
        w.low = w.items.size();
        bool probe = m_probeOut && !m_probed && m_at == m_probe;
        if (probe) {
            m_probeOut->items.clear();
            for (const SItem& item : w.items)
                m_probeOut->items.push_back(EVerifierItem(item.kind));
        }
        if (!Step(i, w, &flow)) return false;
        if (probe) {
            m_probeOut->kept = w.low;
            m_probed = true;
        }
        if (w.bytes > kStackCeiling) return Fail(m_at, "grows the stack past %u bytes", unsigned(kStackCeiling));
        m_maxStack = std::max(m_maxStack, w.bytes);
        int32_t floor = m_tries.Floor(w.tries);
        if (floor >= 0 && int64_t(w.low) < floor)
            return Fail(m_at, "pops below the stack a try block resumes with");
        if (!(flow & kNext)) return true;
        if (i + 1 >= m_offsets.size() - 1) {
            MergeEnd(w);
            return true;
        }
        ++i;
    }
}

// Joins a path's state into the one kept at an instruction.
bool CVerifier::Merge(int32_t index, const SWork& w)
{
    int32_t& stateIndex = m_stateOf[size_t(index)];
    if (stateIndex < 0) {
        stateIndex = int32_t(m_states.size());
        m_states.push_back({uint32_t(m_arena.size()), uint32_t(w.items.size()), w.tries, w.root});
        m_arena.insert(m_arena.end(), w.items.begin(), w.items.end());
    } else {
        SState& s = m_states[size_t(stateIndex)];
        uint32_t target = m_offsets[size_t(index)];
        if (s.count != w.items.size())
            return Fail(target, "paths meet with %u and %zu stack items", s.count, w.items.size());
        bool changed = false;
        for (uint32_t k = 0; k < s.count; ++k) {
            SItem& kept = m_arena[s.first + k];
            const SItem& in = w.items[k];
            if (kept.kind != in.kind)
                return Fail(target, "paths meet with %s and %s at stack item %u", ItemName(kept.kind),
                            ItemName(in.kind), k);
            if (kept.known && (!in.known || in.value != kept.value)) {
                kept.known = false;
                changed = true;
            }
        }
        uint32_t tries;
        if (!m_tries.Join(s.tries, w.tries, &tries)) return Fail(target, "try blocks nest too irregularly");
        if (tries != s.tries) {
            s.tries = tries;
            changed = true;
        }
        if (!changed) return true;
    }
    if (!m_queued[size_t(index)]) {
        m_queued[size_t(index)] = 1;
        m_queue.push_back(uint32_t(index));
    }
    return true;
}

// A path runs off the end of the block (the code ends there).
void CVerifier::MergeEnd(const SWork& w)
{
    m_reachesEnd = true;
    if (w.items.empty() || w.items.back().kind != EItem::Value) m_endValue = false;
}

bool CVerifier::Jump(uint32_t i, uint32_t word, SWork& w)
{
    int64_t target = int64_t(m_offsets[i]) + int64_t(VMWord_BranchOffset(word)) * 4;
    if (target < 0 || target > int64_t(m_size))
        return Fail(m_at, "branches to %lld, outside the code", static_cast<long long>(target));
    if (target == int64_t(m_size)) {
        MergeEnd(w);
        return true;
    }
    if ((target & 3) != 0 || m_indexOf[target / 4] < 0)
        return Fail(m_at, "branches to %lld, inside an instruction", static_cast<long long>(target));
    return Merge(m_indexOf[target / 4], w);
}

// Keeps (or drops) the site of a try_hook call; a call followed again may have lost its constants.
void CVerifier::SetSite(const SVerifierTrySite& site, bool checked)
{
    auto found = std::find_if(m_sites.begin(), m_sites.end(),
                              [&](const SVerifierTrySite& s) { return s.hookOffset == site.hookOffset; });
    if (found != m_sites.end()) m_sites.erase(found);
    if (checked) m_sites.push_back(site);
}

// A catch or finally offset: an entry point whose stack is the hook's plus the thrown value.
bool CVerifier::AddEntry(uint32_t offset, const SWork& w)
{
    int32_t index = m_indexOf[offset / 4];
    if (!m_leader[size_t(index)]) {
        m_leader[size_t(index)] = 1;
        if (m_seen[size_t(index)]) m_restart = true;
    }
    return Merge(index, w);
}

// ---------------------------------------------------------------------------------------------
// Stack effects

inline bool CVerifier::Pop(SWork& w, SItem* item)
{
    if (w.items.empty()) return Fail(m_at, "pops below the frame");
    *item = w.items.back();
    Drop(w, 1);
    return true;
}

inline void CVerifier::Drop(SWork& w, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        w.bytes -= ItemBytes(w.items.back().kind);
        w.items.pop_back();
    }
    w.low = std::min(w.low, w.items.size());
}

inline bool CVerifier::PopAs(SWork& w, EItem kind, SItem* item)
{
    SItem taken;
    if (!Pop(w, &taken)) return false;
    if (taken.kind != kind) return Fail(m_at, "takes %s where the stack holds %s", ItemName(kind), ItemName(taken.kind));
    if (item) *item = taken;
    return true;
}

bool CVerifier::PopType(SWork& w, uint32_t type, SItem* item)
{
    EItem kind;
    if (!ItemOfType(type, &kind)) return Fail(m_at, "has no operand of data type %u", type);
    return PopAs(w, kind, item);
}

// An operand read as a value in the object-runtime modes: the types without a slot take nothing.
bool CVerifier::PopOperand(SWork& w, uint32_t type)
{
    EItem kind;
    return !ItemOfType(type, &kind) || PopAs(w, kind);
}

bool CVerifier::PopValues(SWork& w, int32_t n)
{
    if (size_t(n) > w.items.size())
        return Fail(m_at, "takes %d value%s but the stack holds %zu", n, n == 1 ? "" : "s", w.items.size());
    for (int32_t k = 0; k < n; ++k)
        if (!PopAs(w, EItem::Value)) return false;
    return true;
}

inline void CVerifier::Push(SWork& w, SItem item)
{
    w.items.push_back(item);
    w.bytes += ItemBytes(item.kind);
}

// The fewest top items that hold `bytes`, and how many bytes they take; false when that reaches
// below the frame or into a with-block record (whose size is known only at run time).
bool CVerifier::CoverTop(SWork& w, uint64_t bytes, size_t* items, uint64_t* covered)
{
    uint64_t sum = 0;
    size_t n = 0;
    while (sum < bytes) {
        if (n == w.items.size()) return Fail(m_at, "reaches below the frame");
        const SItem& item = w.items[w.items.size() - 1 - n];
        if (item.kind == EItem::With) return Fail(m_at, "moves a with-block record");
        sum += ItemBytes(item.kind);
        ++n;
    }
    *items = n;
    *covered = sum;
    return true;
}

// How many top items make up exactly `bytes`; false also when the bytes end inside an item.
bool CVerifier::TopBytes(SWork& w, uint64_t bytes, size_t* items)
{
    uint64_t covered;
    if (!CoverTop(w, bytes, items, &covered)) return false;
    return covered == bytes || Fail(m_at, "splits a stack item");
}

// ---------------------------------------------------------------------------------------------
// Instructions

// The instance target of a variable reference, and the index and target it pops.
bool CVerifier::DecodeTarget(uint32_t i, uint32_t word, SWork& w, bool isDelete, int* naming, bool* answers)
{
    int32_t target = VMWord_Imm16(word);
    bool known = true;
    bool fromStack = false;
    if (VMWord_HasOperand(word)) {
        uint32_t ref = Operand();
        if (!(ref & kVarRefNoIndex) || (ref & kVarRefReference))
            if (!PopAs(w, EItem::Scalar4)) return false;
        if (!(ref & kVarRefTargetInWord)) {
            SItem t;
            if (!PopAs(w, EItem::Scalar4, &t)) return false;
            known = t.known;
            target = t.value;
            fromStack = true;
        }
        if (ref & kVarRefInstanceId) target += kInstanceIdBase;
    }
    *naming = known ? NamingValues(target) : 0;
    *answers = known && isDelete && DeletePushesAnswer(target);
    if (fromStack && (*naming || *answers)) m_facts[i] |= kFactNamedTarget;
    return true;
}

bool CVerifier::VariableRead(uint32_t i, uint32_t word, SWork& w)
{
    int naming;
    bool answers;
    if (!DecodeTarget(i, word, w, false, &naming, &answers)) return false;
    if (!PopValues(w, naming)) return false;
    bool reference = VMWord_HasOperand(word) && (Operand() & kVarRefReference);
    Push(w, Item(reference ? EItem::SlotRef : EItem::Value));
    return true;
}

bool CVerifier::VariableWrite(uint32_t i, uint32_t word, SWork& w, uint8_t* flow)
{
    uint32_t type1 = VMWord_Type1(word), type2 = VMWord_Type2(word);
    int naming;
    bool answers;
    if (type1 == VMT_Int32) {
        // The value is on top, the index and target below it.
        EItem kind;
        if (!ItemOfType(type2, &kind) || type2 == VMT_Float) return true;  // "Pop :: Execution Engine"
        if (!PopAs(w, kind)) return false;
        if (!DecodeTarget(i, word, w, false, &naming, &answers)) return false;
    } else if (type1 == VMT_Variable) {
        bool isDelete = type2 == VMT_Delete;
        if (!DecodeTarget(i, word, w, isDelete, &naming, &answers)) return false;
        if (type2 != VMT_Delete && type2 != VMT_Unset) {
            EItem kind;
            if (!ItemOfType(type2, &kind) || type2 == VMT_Float) return true;
            if (!PopAs(w, kind)) return false;
        }
    } else {
        return true;  // "Pop :: Execution Error - Instruction malformed"
    }
    if (!PopValues(w, naming)) return false;
    if (answers) Push(w, Item(EItem::Value));
    *flow = kNext;
    return true;
}

// pop.e: saves the top c bytes, moves the t bytes that lie t bytes up to t - c bytes up, writes
// the saved bytes t bytes up and drops h bytes. Every item must come out whole and none that owns
// a reference twice; the writes stay inside the frame's stack (the move may read past it: those
// bytes are written over).
bool CVerifier::PopSwap(uint32_t word, SWork& w)
{
    int32_t c = int32_t(VM_ValueSlotSize(VMWord_Type2(word)));
    int32_t t = 4 * int32_t(int8_t(word & 0xFF));
    int32_t h = 4 * int32_t(int8_t((word >> 8) & 0xFF));
    if (t < 0 || h < 0 || (t > 0 && t < c)) return Fail(m_at, "swaps by %d and %d bytes", t, h);
    int32_t need = t > 0 ? std::max({2 * t - c, t + c, h}) : std::max(c, h);
    // The top items that hold every byte the swap writes or keeps.
    size_t n;
    uint64_t coveredBytes;
    if (!CoverTop(w, uint64_t(need), &n, &coveredBytes)) return false;
    int32_t covered = int32_t(coveredBytes);
    // Bytes from the top: (item, byte within it); item -1 lies past the items looked at.
    struct SByte {
        int32_t item;
        int32_t at;
    };
    std::vector<SByte> old(size_t(std::max(2 * t, covered)), SByte{-1, 0});
    size_t p = 0;
    for (size_t k = 0; k < n; ++k) {
        int32_t bytes = int32_t(ItemBytes(w.items[w.items.size() - 1 - k].kind));
        for (int32_t b = 0; b < bytes; ++b)
            old[p++] = {int32_t(k), b};
    }
    std::vector<SByte> now = old;
    for (int32_t j = 0; j < t; ++j)
        now[size_t(t - c + j)] = old[size_t(t + j)];
    for (int32_t j = 0; j < c; ++j)
        now[size_t(t + j)] = old[size_t(j)];
    std::vector<SItem> moved;  // top first
    std::vector<uint8_t> used(n, 0);
    for (int32_t at = h; at < covered;) {
        SByte first = now[size_t(at)];
        if (first.item < 0) return Fail(m_at, "reaches below the frame");
        const SItem& item = w.items[w.items.size() - 1 - size_t(first.item)];
        int32_t bytes = int32_t(ItemBytes(item.kind));
        if (first.at != 0 || at + bytes > covered) return Fail(m_at, "splits a stack item");
        for (int32_t b = 1; b < bytes; ++b)
            if (now[size_t(at + b)].item != first.item || now[size_t(at + b)].at != b)
                return Fail(m_at, "splits a stack item");
        if (used[size_t(first.item)]++ && Owns(item.kind)) return Fail(m_at, "copies %s", ItemName(item.kind));
        moved.push_back(item);
        at += bytes;
    }
    Drop(w, n);
    for (size_t k = moved.size(); k-- > 0;)
        Push(w, moved[k]);
    return true;
}

bool CVerifier::Dup(uint32_t word, SWork& w)
{
    static constexpr uint8_t kUnit[7] = {8, 4, 4, 8, 4, 16, 8};
    uint32_t type = (word >> 16) & 0xFF;
    if (type > VMT_String) return true;  // does nothing
    if (word & 0x8000) {
        if (type != VMT_Int32 && type != VMT_Variable) return true;  // raises, or does nothing
        uint64_t unit = type == VMT_Int32 ? 4 : 16;
        size_t top, below;
        if (!TopBytes(w, (word & 0x7FF) * unit, &top)) return false;
        std::vector<SItem> upper(w.items.end() - ptrdiff_t(top), w.items.end());
        Drop(w, top);
        if (!TopBytes(w, ((word >> 11) & 0xF) * unit, &below)) return false;
        std::vector<SItem> lower(w.items.end() - ptrdiff_t(below), w.items.end());
        Drop(w, below);
        // The lower block ends on top.
        for (const SItem& item : upper)
            Push(w, item);
        for (const SItem& item : lower)
            Push(w, item);
        return true;
    }
    size_t n;
    if (!TopBytes(w, uint64_t((word & 0x7FFF) + 1) * kUnit[type], &n)) return false;
    size_t from = w.items.size() - n;
    for (size_t k = from; k < from + n; ++k) {
        EItem kind = w.items[k].kind;
        bool fits = type == VMT_Variable ? (kind == EItem::Value || kind == EItem::SlotRef)
                    : type == VMT_String ? kind == EItem::String
                                         : (kind == EItem::Scalar4 || kind == EItem::Scalar8);
        if (!fits) return Fail(m_at, "copies %s as data type %u", ItemName(kind), type);
        Push(w, w.items[k]);
    }
    return true;
}

// The typed result of a binary operator on two typed (non-variable) operands; false when the
// pair always raises.
bool TypedResult(uint32_t slot, uint32_t left, uint32_t right, uint32_t* result)
{
    bool ls = left == VMT_String, rs = right == VMT_String;
    if (slot == VMSLOT_Add && (ls || rs)) {
        if (ls) {
            *result = VMT_String;
            return rs;
        }
        *result = left;
        return left == VMT_Real || left == VMT_Int32 || left == VMT_Int64;
    }
    if (slot == VMSLOT_Mul && (ls || rs)) {
        *result = VMT_String;
        return rs && (left == VMT_Real || left == VMT_Int32);
    }
    // Every other operator reads a string as a real first.
    if (ls) left = VMT_Real;
    if (rs) right = VMT_Real;
    if (left == VMT_Float || right == VMT_Float) return false;
    bool lb = left == VMT_Bool, rb = right == VMT_Bool;
    bool anyReal = left == VMT_Real || right == VMT_Real;
    bool anyInt64 = left == VMT_Int64 || right == VMT_Int64;
    switch (slot) {
    case VMSLOT_And:
    case VMSLOT_Or:
    case VMSLOT_Xor:
        if (lb && rb) {
            *result = VMT_Bool;
            return true;
        }
        if (lb || rb) {
            *result = VMT_Real;
            return (lb ? right : left) == VMT_Real && slot != VMSLOT_Xor;
        }
        *result = anyReal ? VMT_Real : anyInt64 ? VMT_Int64 : VMT_Int32;
        return true;
    case VMSLOT_Shl:
    case VMSLOT_Shr:
        if (lb || rb) return false;
        if (left == VMT_Int32 && right != VMT_Int64) *result = right == VMT_Int32 ? VMT_Int32 : VMT_Real;
        else *result = anyReal ? VMT_Real : VMT_Int64;
        return true;
    default:
        if (lb || rb) return false;
        if (slot == VMSLOT_Rem && left == VMT_Real && right == VMT_Int64) *result = VMT_Int64;
        else if (anyReal) *result = VMT_Real;
        else *result = anyInt64 ? VMT_Int64 : VMT_Int32;
        return true;
    }
}

// Whether an operator word runs in an object-runtime mode (operands read as values).
bool ObjectMode(uint32_t slot, uint32_t mode)
{
    switch (slot) {
    case VMSLOT_Sub:
    case VMSLOT_Mul:
    case VMSLOT_Div:
    case VMSLOT_Mod: return mode == 1;
    case VMSLOT_Rem: return false;
    default: return mode != 0;  // add and the bitwise operators
    }
}

bool CVerifier::Binary(uint32_t word, SWork& w, uint8_t* flow)
{
    uint32_t slot = VMWord_Slot(word), right = VMWord_Type1(word), left = VMWord_Type2(word);
    if (ObjectMode(slot, VMWord_Mode(word))) {
        if (!PopOperand(w, right) || !PopOperand(w, left)) return false;
        Push(w, Item(EItem::Value));
        *flow = kNext;
        return true;
    }
    if (!PopType(w, right) || !PopType(w, left)) return false;
    uint32_t result = VMT_Variable;
    if (left != VMT_Variable && right != VMT_Variable && !TypedResult(slot, left, right, &result))
        return true;  // raises for every operand
    EItem kind = EItem::Value;
    ItemOfType(result, &kind);
    Push(w, Item(kind));
    *flow = kNext;
    return true;
}

bool CVerifier::Unary(uint32_t word, SWork& w, uint8_t* flow)
{
    uint32_t type = VMWord_Type1(word), mode = VMWord_Mode(word);
    if (mode == 1 || mode == 2) {
        if (!PopOperand(w, type)) return false;
        Push(w, Item(VMWord_Slot(word) == VMSLOT_Not && mode == 1 ? EItem::Scalar4 : EItem::Value));
        *flow = kNext;
        return true;
    }
    EItem kind;
    if (!ItemOfType(type, &kind)) return true;  // raises
    if (!PopAs(w, kind)) return false;
    // A string becomes a real value; everything else keeps its slot.
    Push(w, Item(kind == EItem::String ? EItem::Value : kind));
    *flow = kNext;
    return true;
}

bool CVerifier::Compare(uint32_t word, SWork& w, uint8_t* flow)
{
    uint32_t kind = VMWord_Mode(word);
    if (kind == 0) return true;  // raises
    if (kind >= 7) {
        if (!PopOperand(w, VMWord_Type1(word)) || !PopOperand(w, VMWord_Type2(word))) return false;
    } else if (!PopType(w, VMWord_Type1(word)) || !PopType(w, VMWord_Type2(word))) {
        return false;
    }
    Push(w, Item(EItem::Scalar4));
    *flow = kNext;
    return true;
}

bool CVerifier::Convert(uint32_t word, SWork& w, uint8_t* flow)
{
    uint32_t from = VMWord_Type1(word), to = VMWord_Type2(word), mode = VMWord_Mode(word);
    if (mode & 3) {
        if (!PopOperand(w, from)) return false;
        Push(w, Item(mode & 1 ? EItem::Scalar4 : EItem::Value));
        *flow = kNext;
        return true;
    }
    EItem source, dest;
    if (!ItemOfType(from, &source)) return true;  // raises before it reads
    SItem taken;
    if (!PopAs(w, source, &taken)) return false;
    if (!ItemOfType(to, &dest)) return true;  // raises
    // Integers stay known through the conversions that keep them whole.
    bool keeps = taken.known && to != VMT_Float && to != VMT_Bool && to != VMT_String;
    Push(w, keeps ? Known(dest, taken.value) : Item(dest));
    *flow = kNext;
    return true;
}

bool CVerifier::Call(uint32_t i, uint32_t word, SWork& w, uint8_t* flow)
{
    int32_t argc = int32_t(word & 0xFFFF);
    if (VMWord_Type1(word) == VMT_Variable) {
        // The method value, then the self value, then the arguments.
        if (!PopValues(w, argc + 2)) return false;
        Push(w, Item(EItem::Value));
        *flow = kNext;
        return true;
    }
    if (VMWord_Type1(word) != VMT_Int32 || !VMWord_HasOperand(word)) return true;  // raises
    int32_t id = int32_t(Operand());
    bool exists = (id >= 0 && id < m_names->builtinCount) || id >= kExtensionIdBase ||
                  (id >= kScriptIdBase && id - kScriptIdBase < m_names->scriptCount) ||
                  (id == kCallScriptFromArg0 && argc >= 1);
    if (!exists) return Fail(m_at, "calls function %d, which does not exist", id);
    size_t depth = w.items.size();
    if (id == m_names->tryHook) {
        // try_hook(catch, finally): argument 0 on top.
        SItem catchArg = {}, finallyArg = {};
        if (argc == 2 && depth >= 2) {
            catchArg = w.items[depth - 1];
            finallyArg = w.items[depth - 2];
        }
        if (!PopValues(w, argc)) return false;
        int32_t hookDepth = -1;
        if (argc == 2 && catchArg.known && finallyArg.known) {
            int32_t offsets[2] = {catchArg.value, finallyArg.value};
            SWork entry;
            entry.items = w.items;
            entry.items.push_back(Item(EItem::Value));
            entry.bytes = w.bytes + 16;
            entry.tries = m_tries.Push(w.tries, int32_t(w.items.size()));
            entry.root = w.root;
            for (int32_t offset : offsets) {
                if (offset == -1) continue;
                if (offset < 0 || uint32_t(offset) >= m_size || (offset & 3) != 0 || m_indexOf[offset / 4] < 0)
                    return Fail(m_at, "names %d, no instruction, as a try block's handler", offset);
            }
            // The exception resumes at the catch offset, else at the finally offset; a finally
            // block behind a catch is reached by the code's own paths.
            int32_t resume = offsets[0] != -1 ? offsets[0] : offsets[1];
            if (resume != -1 && !AddEntry(uint32_t(resume), entry)) return false;
            SetSite({m_offsets[i], offsets[0], offsets[1]}, true);
            if (offsets[0] != -1 || offsets[1] != -1) hookDepth = int32_t(w.items.size());
        } else {
            SetSite({m_offsets[i], -1, -1}, false);  // refused when it runs: its record never resumes
        }
        w.tries = m_tries.Push(w.tries, hookDepth);
    } else {
        if (!PopValues(w, argc)) return false;
        if (id == m_names->tryUnhook) w.tries = m_tries.Pop(w.tries);
    }
    Push(w, Item(EItem::Value));
    *flow = kNext;
    return true;
}

bool CVerifier::Break(uint32_t i, uint32_t word, SWork& w, uint8_t* flow)
{
    SItem container;
    *flow = kNext;
    switch (VMWord_Imm16(word)) {
    case 0:   // a breakpoint compiled into the game: nothing
    case -7:  // setstatic
    case -8:  // savearef
    case -9:  // restorearef
        return true;
    case -1: {  // chkindex: the index stays
        SItem index;
        if (!PopAs(w, EItem::Scalar4, &index)) return false;
        Push(w, index);
        return true;
    }
    case -2:  // pushaf: [index] over [container] -> [element]
    case -4:  // pushac: [index] over [container] -> [slot reference]
        if (!PopAs(w, EItem::Scalar4) || !Pop(w, &container)) return false;
        if (container.kind != EItem::Value && container.kind != EItem::SlotRef)
            return Fail(m_at, "indexes %s", ItemName(container.kind));
        if (container.kind == EItem::SlotRef) m_facts[i] |= kFactSlotReference;
        Push(w, Item(VMWord_Imm16(word) == -2 ? EItem::Value : EItem::SlotRef));
        return true;
    case -3:  // popaf: [index] over [slot reference] over [value]
        return PopAs(w, EItem::Scalar4) && PopAs(w, EItem::SlotRef) && PopAs(w, EItem::Value);
    case -5:  // setowner
        return PopAs(w, EItem::Scalar4);
    case -6:  // isstaticok
        Push(w, Item(EItem::Scalar4));
        return true;
    case -10:  // the undefined test: the value stays
        if (!Pop(w, &container)) return false;
        if (container.kind != EItem::Value && container.kind != EItem::SlotRef)
            return Fail(m_at, "tests %s", ItemName(container.kind));
        Push(w, container);
        Push(w, Item(EItem::Scalar4));
        return true;
    default:
        *flow = 0;  // raises
        return true;
    }
}

bool CVerifier::Step(uint32_t i, SWork& w, uint8_t* flow)
{
    uint32_t word = m_words[i];
    uint32_t length = VMWord_Length(word);
    if (m_at + uint64_t(length) > m_size) return Fail(m_at, "runs past the end of the code");
    uint32_t type1 = VMWord_Type1(word);
    bool operand = VMWord_HasOperand(word);
    switch (VMWord_Slot(word)) {
    case VMSLOT_Push:
        *flow = kNext;
        switch (type1) {
        case VMT_Variable:
            return VariableRead(i, word, w);
        case VMT_Imm:
            Push(w, Known(EItem::Scalar4, VMWord_Imm16(word)));
            return true;
        case VMT_Delete:
        case VMT_Unset:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            return true;
        default:
            break;
        }
        if (!operand) return Fail(m_at, "pushes a constant without its operand");
        if (type1 == VMT_Int32) {
            Push(w, Known(EItem::Scalar4, int32_t(Operand())));
        } else if (type1 == VMT_Real) {
            double d;
            std::memcpy(&d, m_code + m_at + 4, 8);
            bool whole = d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d);
            Push(w, whole ? Known(EItem::Scalar8, int32_t(d)) : Item(EItem::Scalar8));
        } else {
            EItem kind = type1 == VMT_Snippet ? EItem::String : EItem::Scalar4;
            ItemOfType(type1, &kind);
            Push(w, Item(kind));
        }
        return true;
    case VMSLOT_PushL:
    case VMSLOT_PushG:
    case VMSLOT_PushB:
        if (length < 8) return Fail(m_at, "reads a variable without its operand");
        Push(w, Item(EItem::Value));
        *flow = kNext;
        return true;
    case VMSLOT_PushI:
        Push(w, Known(EItem::Scalar4, VMWord_Imm16(word)));
        *flow = kNext;
        return true;
    case VMSLOT_Pop:
        if (type1 == VMT_Imm) {
            *flow = kNext;
            return PopSwap(word, w);
        }
        return VariableWrite(i, word, w, flow);
    case VMSLOT_Dup:
        *flow = kNext;
        return Dup(word, w);
    case VMSLOT_Conv:
        return Convert(word, w, flow);
    case VMSLOT_Neg:
    case VMSLOT_Not:
        return Unary(word, w, flow);
    case VMSLOT_Set:
        return Compare(word, w, flow);
    case VMSLOT_B:
        *flow = kJump;
        return Jump(i, word, w);
    case VMSLOT_Bt:
    case VMSLOT_Bf:
        if (!PopAs(w, EItem::Scalar4)) return false;
        *flow = kNext | kJump;
        return Jump(i, word, w);
    case VMSLOT_Call:
        return Call(i, word, w, flow);
    case VMSLOT_PushEnv:
        if (word & 0x00800000u) {
            if (!PopAs(w, EItem::Value)) return false;
        } else {
            SItem target;
            if (!PopAs(w, EItem::Scalar4, &target)) return false;
            if (target.known && target.value == VMTARGET_StackTop) {
                if (!PopAs(w, EItem::Value)) return false;
                m_facts[i] |= kFactNamedTarget;
            }
        }
        Push(w, Item(EItem::With));
        *flow = kNext | kJump;
        return Jump(i, word, w);
    case VMSLOT_PopEnv:
        if (w.items.empty() || w.items.back().kind != EItem::With)
            return Fail(m_at, "leaves a with-block that is not on the stack");
        if (((word >> 16) & 0xFF) != 0xF0 && !Jump(i, word, w)) return false;
        Drop(w, 1);
        *flow = kNext;
        return true;
    case VMSLOT_Ret: {
        EItem kind;
        if (ItemOfType(type1, &kind) && !PopAs(w, kind)) return false;
        // At the outermost level the value stays on top as the code's result, made a value.
        Push(w, Item(EItem::Value));
        return true;
    }
    case VMSLOT_Exit:
        return true;
    case VMSLOT_PopZ:
    case VMSLOT_Break: {
        if (word >= 0xFF000000u) return Break(i, word, w, flow);
        *flow = kNext;
        if (type1 == VMT_Variable) {
            SItem v;
            if (!Pop(w, &v)) return false;
            if (v.kind != EItem::Value && v.kind != EItem::SlotRef)
                return Fail(m_at, "takes a value where the stack holds %s", ItemName(v.kind));
            return true;
        }
        EItem kind;
        return !ItemOfType(type1, &kind) || PopAs(w, kind);
    }
    default:
        return Binary(word, w, flow);
    }
}

// ---------------------------------------------------------------------------------------------
// Registry: one record per block in flat arrays, in the order the load checks them (by address).

struct SKeptBlock {
    const uint8_t* code;
    uint32_t size;
    uint32_t maxStack;
    bool endsWithValue;
    uint32_t entries, entryCount, facts, factCount, sites, siteCount;  // ranges of the arrays below
};

struct SKept {
    std::vector<SKeptBlock> blocks;
    std::vector<uint32_t> entries;
    std::vector<SVerifierFact> facts;
    std::vector<SVerifierTrySite> sites;
    bool sorted = true;
};

SKept& Kept()
{
    static auto* kept = new SKept();
    return *kept;
}

bool BlockBefore(const SKeptBlock& a, const uint8_t* code, uint32_t size)
{
    return a.code < code || (a.code == code && a.size < size);
}

int32_t BuiltinIndex(const char* name)
{
    for (int32_t i = 0; i < Function_Count(); ++i)
        if (g_BuiltinFunctions[i].name && std::strcmp(g_BuiltinFunctions[i].name, name) == 0) return i;
    return -1;
}

} // namespace

SVerifierNames Verifier_CurrentNames()
{
    SVerifierNames names;
    names.builtinCount = Function_Count();
    names.scriptCount = Script_Count();
    names.tryHook = BuiltinIndex("@@try_hook@@");
    names.tryUnhook = BuiltinIndex("@@try_unhook@@");
    return names;
}

bool Verifier_Check(const uint8_t* code, uint32_t size, const uint32_t* starts, size_t startCount,
                    const SVerifierNames& names, SVerifiedCode* out, SVerifierError* error)
{
    static CVerifier* verifier = new CVerifier();
    return verifier->Run(code, size & ~3u, names, starts, startCount, out, error);
}

bool Verifier_StackAt(const uint8_t* code, uint32_t size, uint32_t start, uint32_t offset,
                      const SVerifierNames& names, SVerifierStack* out)
{
    static CVerifier* verifier = new CVerifier();  // apart from the load's: this one runs on error paths
    static SVerifiedCode* result = new SVerifiedCode();
    verifier->Probe(offset, out);
    bool checked = verifier->Run(code, size & ~3u, names, &start, 1, result, nullptr);
    bool found = checked && verifier->Probed();
    verifier->Probe(0, nullptr);
    return found;
}

SVerifiedView Verifier_View(const SVerifiedCode& verified)
{
    return {verified.maxStack, verified.endsWithValue, verified.entries, verified.facts, verified.trySites};
}

bool Verifier_CheckAndKeep(const uint8_t* code, uint32_t size, const uint32_t* starts, size_t startCount,
                           const SVerifierNames& names, SVerifierError* error)
{
    static SVerifiedCode* result = new SVerifiedCode();  // its buffers are kept for the next block
    if (!Verifier_Check(code, size, starts, startCount, names, result, error)) return false;
    SKept& kept = Kept();
    if (!kept.blocks.empty() && !BlockBefore(kept.blocks.back(), code, size)) kept.sorted = false;
    kept.blocks.push_back({code, size, result->maxStack, result->endsWithValue, uint32_t(kept.entries.size()),
                           uint32_t(result->entries.size()), uint32_t(kept.facts.size()),
                           uint32_t(result->facts.size()), uint32_t(kept.sites.size()),
                           uint32_t(result->trySites.size())});
    kept.entries.insert(kept.entries.end(), result->entries.begin(), result->entries.end());
    kept.facts.insert(kept.facts.end(), result->facts.begin(), result->facts.end());
    kept.sites.insert(kept.sites.end(), result->trySites.begin(), result->trySites.end());
    return true;
}

bool Verifier_Find(const uint8_t* code, uint32_t size, SVerifiedView* view)
{
    SKept& kept = Kept();
    if (!kept.sorted) {
        std::sort(kept.blocks.begin(), kept.blocks.end(),
                  [](const SKeptBlock& a, const SKeptBlock& b) { return BlockBefore(a, b.code, b.size); });
        kept.sorted = true;
    }
    auto found = std::lower_bound(kept.blocks.begin(), kept.blocks.end(), code,
                                  [size](const SKeptBlock& b, const uint8_t* c) { return BlockBefore(b, c, size); });
    if (found == kept.blocks.end() || found->code != code || found->size != size) return false;
    view->maxStack = found->maxStack;
    view->endsWithValue = found->endsWithValue;
    view->entries = {kept.entries.data() + found->entries, found->entryCount};
    view->facts = {kept.facts.data() + found->facts, found->factCount};
    view->trySites = {kept.sites.data() + found->sites, found->siteCount};
    return true;
}

void Verifier_Forget()
{
    SKept& kept = Kept();
    kept.blocks.clear();
    kept.entries.clear();
    kept.facts.clear();
    kept.sites.clear();
    kept.sorted = true;
}
