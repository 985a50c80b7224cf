// object_resource.cpp: see object_resource.h. The OBJT reader checks every offset and count
// of the chunk against the image before following it, and every code index against the
// CODE chunk, so a broken file fails the load instead of reading outside the image.
#include "runtime/object_resource.h"

#include "platform/console.h"
#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "runtime/code_chunks.h"
#include "runtime/event.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "runtime/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// Loads object definitions into an index-keyed table and keeps their parent, event and instance
// links in step. OBJT_Load reads the entries with their own events, then PostLoad links parents,
// rejects cycles, copies ancestors' events down and spreads collision events over descendants;
// each step reads what the one before it built. Event maps share CEvent pointers, and m_owner
// tells which object frees one. Changes to the maps go through NoteEventsChanged, which outdates
// the summary and the cached lookups. A deleted object leaves the table at once, but its record
// lives until FreeTable.
uint32_t g_ObjectSpriteMarker = 0;
bool g_ObjectManagedPresent = false;
// FindEvent stamps its cached result with this number, so a higher value shows that the cached
// event may be out of date.
uint64_t g_ObjectEventGeneration = 1;
uint64_t g_ObjectEventSummary[kObjectSummaryTypes] = {};
bool g_ObjectEventSummaryStale = true;

namespace {

constexpr int kObjectTableBuckets = 512;
constexpr int32_t kParentIndexLimit = 100000; // parent indices at or above name no object
// Nine 32-bit fields, from the name at 0 to the mask index at 32.
constexpr uint32_t kEntryHeadSize = 36;

CHash<CObjectResource>* g_pObjects = nullptr;
// Objects deleted at run time. Instances, running events and with-loops may still hold a
// deleted object's record or its events, so it stays until the whole table goes.
std::vector<CObjectResource*> g_DeletedObjects;
// One past the highest index handed out, not the number of live objects: empty chunk entries are
// counted and Object_Delete does not lower it. It also bounds the parent walks.
int32_t g_ObjectCount = 0;
int32_t g_InternalObject = 0;

void NoteEventsChanged()
{
    g_ObjectEventSummaryStale = true;
    ++g_ObjectEventGeneration;
}

CHash<CObjectResource>& Table()
{
    if (g_pObjects == nullptr) g_pObjects = new CHash<CObjectResource>(kObjectTableBuckets);
    return *g_pObjects;
}

// Calls fn(object) for every object in table order: buckets, then insertion order.
template <class TFn> void ForEachObject(TFn fn)
{
    if (g_pObjects == nullptr) return;
    for (int b = 0; b < g_pObjects->BucketCount(); ++b) {
        for (auto* node = g_pObjects->Bucket(b).first; node != nullptr;) {
            auto* next = node->next; // fn may delete the object, never the node
            fn(node->value);
            node = next;
        }
    }
}

// Walks the parent chain from `object` itself upwards. The bound keeps a chain that a
// later parent change made circular from looping for ever.
template <class TFn> void ForEachUpward(CObjectResource* object, TFn fn)
{
    // With 3 objects a chain without a cycle visits at most 3, and the bound allows 4, so no
    // proper chain is cut short. On a circular chain fn can see the same object twice.
    for (int64_t steps = 0; object != nullptr && steps <= int64_t(g_ObjectCount); ++steps) {
        fn(object);
        object = object->m_pParent;
    }
}

int32_t EventType(int64_t key)
{
    // The type is the high half of the key and the number the low half: 0x0000000400000007 is type
    // 4, number 7.
    return int32_t(uint64_t(key) >> 32);
}
int32_t EventNumber(int64_t key)
{
    return int32_t(uint32_t(uint64_t(key)));
}

// The (key, event) entries of a map whose type is `type`.
std::vector<std::pair<int64_t, CEvent*>> EntriesOfType(CEventMap& events, int32_t type)
{
    // The entries are copied out because callers insert into the same map while they work through
    // the result, which could move its slots.
    std::vector<std::pair<int64_t, CEvent*>> found;
    for (int i = 0; i < events.Capacity(); ++i) {
        if (events.IsUsed(i) && EventType(events.Slot(i).key) == type)
            found.emplace_back(events.Slot(i).key, events.Slot(i).value);
    }
    return found;
}

// Step 2 of the expansion for one object: each collision event with an object that has
// children also answers every descendant, unless the object already has an event for that
// descendant, whose subtree then keeps what it has.
void GiveCollisionsToDescendants(CObjectResource* object)
{
    for (const auto& [key, event] : EntriesOfType(object->m_events, EVENT_COLLISION)) {
        CObjectResource* other = Object_Get(EventNumber(key));
        if (other == nullptr || other->m_children.Count() == 0) continue;
        std::vector<CObjectResource*> pending{other};
        while (!pending.empty()) {
            CObjectResource* parent = pending.back();
            pending.pop_back();
            for (int i = 0; i < parent->m_children.Capacity(); ++i) {
                if (!parent->m_children.IsUsed(i)) continue;
                CObjectResource* child = parent->m_children.Slot(i).value;
                const int64_t childKey = Event_Key(EVENT_COLLISION, child->m_index);
                // A child that already has an entry is not pushed, so its subtree is not visited
                // through it. If A has an event with B, whose children are C and D, and A has its
                // own event with D, then C and its descendants get B's event while D's branch
                // keeps what it has. Each push follows an insertion, so the walk ends.
                if (object->m_events.Find(childKey) != nullptr) continue;
                object->m_events.Insert(childKey, event);
                NoteEventsChanged();
                pending.push_back(child);
            }
        }
    }
}

// Needs the parent to be expanded already. The object's own spreading comes first so that an
// override wins: if parent and object both have an event with B, and C is a child of B, the
// object's event takes the key for C before the parent's expanded entry for C is offered.
void ExpandOne(CObjectResource* object)
{
    GiveCollisionsToDescendants(object);
    if (CObjectResource* parent = object->m_pParent) {
        for (const auto& [key, event] : EntriesOfType(parent->m_events, EVENT_COLLISION)) {
            if (Object_Exists(EventNumber(key)) && object->m_events.Find(key) == nullptr)
                object->m_events.Insert(key, event);
        }
        NoteEventsChanged();
    }
    object->m_flags |= OBJRF_EXPANDED;
}

void DeleteObject(CObjectResource* object)
{
    delete object;
}

// Cuts the link to the parent: the parent forgets the child, and the instances of the
// object and its descendants leave the descendant-inclusive lists of the former ancestors,
// which RemoveInstance would no longer reach. The parent index stays as it was.
void DetachFromParent(CObjectResource* object)
{
    CObjectResource* parent = object->m_pParent;
    if (parent == nullptr) return;
    // The upward walk starts at the parent, so the object's own list, which is being iterated,
    // stays intact and still holds its instances and those of its descendants.
    for (auto* node = object->m_instancesRecursive.m_pFirst; node != nullptr; node = node->m_pNext) {
        CInstance* instance = node->m_pObj;
        ForEachUpward(parent, [instance](CObjectResource* o) { o->m_instancesRecursive.Remove(instance); });
    }
    parent->m_children.Remove(object->m_index);
    object->m_pParent = nullptr;
}

// The object and its descendants drop every inherited entry, then inherit again from the
// parent chains they have now.
void ReInheritSubtree(CObjectResource* root)
{
    std::vector<CObjectResource*> subtree{root};
    // Indexing rather than iterators, because push_back may reallocate the vector during the loop.
    for (size_t next = 0; next < subtree.size(); ++next) {
        CObjectResource* o = subtree[next];
        for (int i = 0; i < o->m_children.Capacity(); ++i) {
            if (o->m_children.IsUsed(i)) subtree.push_back(o->m_children.Slot(i).value);
        }
    }
    // The whole subtree drops its entries before any object inherits again, since InheritEvents
    // copies whatever an ancestor's map holds, including entries from former ancestors. Collision
    // keys spread from an object's own events stay, because the object owns them, and are passed
    // down again by the second loop.
    for (CObjectResource* o : subtree)
        o->RemoveInheritedEvents();
    for (CObjectResource* o : subtree)
        o->InheritEvents();
}

void FreeTable()
{
    if (g_pObjects == nullptr) return;
    // Inherited entries point at their owners' events: drop them while every owner lives.
    ForEachObject([](CObjectResource* o) { o->RemoveInheritedEvents(); });
    for (CObjectResource* deleted : g_DeletedObjects)
        deleted->RemoveInheritedEvents();
    for (CObjectResource* deleted : g_DeletedObjects)
        DeleteObject(deleted);
    g_DeletedObjects.clear();
    if (CObjectResource* internal = g_pObjects->Find(g_InternalObject)) {
        g_pObjects->Delete(g_InternalObject);
        DeleteObject(internal);
    }
    // From here until the table is deleted its nodes point at freed objects, so nothing may look
    // up an object in between.
    ForEachObject(DeleteObject);
    delete g_pObjects;
    // With a null pointer Object_Get answers null, and the next call of Table() starts a fresh
    // table.
    g_pObjects = nullptr;
    NoteEventsChanged();
    g_ObjectCount = 0;
    g_InternalObject = 0;
}

// ---------------------------------------------------------------------------------------------
// The OBJT chunk

const uint8_t* At(uint64_t offset)
{
    // Does no check of its own: callers first pass the range to GameFile_Contains.
    return GameFile_Start() + offset;
}

// The event list at `offset`: T type lists, each of event records whose first action names
// the code of the event.
bool ReadEventList(CObjectResource& object, uint64_t offset)
{
    const int32_t index = object.m_index;
    if (!GameFile_Contains(offset, 4)) {
        GameFile_Malformed("OBJT", "object %d: event list at %llu lies outside the file", index,
                           static_cast<unsigned long long>(offset));
        return false;
    }
    const uint32_t types = GameFile_U32(At(offset));
    // The product is formed in 64 bits. In 32 bits a count of 0x40000000 would wrap to 0 and pass
    // the check.
    if (!GameFile_Contains(offset + 4, uint64_t(types) * 4)) {
        GameFile_Malformed("OBJT", "object %d: %u event types run past the file", index, types);
        return false;
    }
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t list = GameFile_U32(At(offset + 4 + 4 * uint64_t(t)));
        // The count is read only when its four bytes lie in the file; the 0 used otherwise never
        // passes as an empty list, because the next test checks the same range again.
        const uint32_t count = GameFile_Contains(list, 4) ? GameFile_U32(At(list)) : 0;
        if (!GameFile_Contains(list, 4) || !GameFile_Contains(uint64_t(list) + 4, uint64_t(count) * 4)) {
            GameFile_Malformed("OBJT", "object %d: event list of type %u runs past the file", index, t);
            return false;
        }
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t record = GameFile_U32(At(uint64_t(list) + 4 + 4 * uint64_t(r)));
            const uint32_t actions =
                GameFile_Contains(record, 8) ? GameFile_U32(At(uint64_t(record) + 4)) : 0;
            if (!GameFile_Contains(record, 8) ||
                !GameFile_Contains(uint64_t(record) + 8, uint64_t(actions) * 4)) {
                GameFile_Malformed("OBJT", "object %d: event %u of type %u runs past the file", index, r, t);
                return false;
            }
            const int32_t number = GameFile_I32(At(record));
            // The event belongs to this object. Until the map takes it over, the unique_ptr frees
            // it on the early returns below.
            auto event = std::make_unique<CEvent>(index);
            // Only the first action is followed. An event without actions, or a game without a
            // code chunk, still gets its map entry, but with no code loaded.
            if (actions > 0 && CodeChunk_Present()) {
                const uint32_t action = GameFile_U32(At(uint64_t(record) + 8));
                if (!GameFile_Contains(action, 36)) {
                    GameFile_Malformed("OBJT", "object %d: action of event (%u, %d) lies outside the file",
                                       index, t, number);
                    return false;
                }
                const int32_t code = GameFile_I32(At(uint64_t(action) + 32));
                // The cast makes negative indices large, so with 10 code entries only 0 to 9 pass.
                if (uint32_t(code) >= CodeChunk_Count()) {
                    GameFile_Malformed("OBJT", "object %d: event (%u, %d) names code entry %d of %u", index,
                                       t, number, code, CodeChunk_Count());
                    return false;
                }
                event->LoadCode(code);
            }
            const int64_t key = Event_Key(int32_t(t), number);
            // Deleting the old event relies on the map holding only this object's own events at
            // this stage; inheritance, which adds shared pointers, runs after all entries are
            // read.
            if (CEvent** replaced = object.m_events.Find(key)) delete *replaced; // the later record wins
            object.m_events.Insert(key, event.release());
            NoteEventsChanged();
        }
    }
    return true;
}

// The physics block (bytecode version 6 on); `offset` is the entry's. Sets *events to where
// the event list starts.
bool ReadPhysics(CObjectResource& object, uint64_t offset, uint8_t version, uint64_t* events)
{
    // Counted from the start of the entry: 36 bytes of head and nine 4-byte physics fields make
    // 72, and version 9 adds friction, awake and kinematic for 84.
    const uint64_t vertexStart = version >= 9 ? 84 : 72;
    if (!GameFile_Contains(offset, vertexStart)) {
        GameFile_Malformed("OBJT", "object %d: physics settings run past the file", object.m_index);
        return false;
    }
    const uint8_t* e = At(offset);
    object.m_physicsEnabled = GameFile_U32(e + 36) != 0;
    object.m_physicsSensor = GameFile_U32(e + 40) != 0;
    object.m_physicsShape = GameFile_I32(e + 44);
    // Copied bytewise, so the float needs no alignment in the file.
    std::memcpy(&object.m_physicsDensity, e + 48, 4);
    std::memcpy(&object.m_physicsRestitution, e + 52, 4);
    object.m_physicsGroup = GameFile_I32(e + 56);
    std::memcpy(&object.m_physicsLinearDamping, e + 60, 4);
    std::memcpy(&object.m_physicsAngularDamping, e + 64, 4);
    const uint32_t vertices = GameFile_U32(e + 68);
    if (version >= 9) {
        std::memcpy(&object.m_physicsFriction, e + 72, 4);
        object.m_physicsAwake = GameFile_U32(e + 76) != 0;
        object.m_physicsKinematic = GameFile_U32(e + 80) != 0;
    } else {
        // Older entries lack these three fields, and Clear has left friction at 0 and awake off,
        // so the values must be set here.
        object.m_physicsFriction = 0.2f;
        object.m_physicsAwake = true;
        object.m_physicsKinematic = false;
    }
    // Each vertex takes 8 bytes. In a version 9 entry with 4 vertices the event list starts at 84
    // + 32 = 116 bytes into the entry.
    const uint64_t bytes = uint64_t(vertices) * 8;
    if (!GameFile_Contains(offset + vertexStart, bytes)) {
        GameFile_Malformed("OBJT", "object %d: %u physics vertices run past the file", object.m_index,
                           vertices);
        return false;
    }
    // Without vertices the pointer stays null, as Clear left it.
    if (vertices > 0) {
        object.m_pPhysicsVertices =
            static_cast<float*>(MemoryManager::Alloc(size_t(bytes), __FILE__, __LINE__, false));
        std::memcpy(object.m_pPhysicsVertices, At(offset + vertexStart), size_t(bytes));
    }
    object.m_physicsVertexCount = int32_t(vertices);
    *events = offset + vertexStart + bytes;
    return true;
}

bool LoadFromData(CObjectResource& object, uint32_t offset)
{
    // Clear resets the fields to their defaults but leaves m_index, which the caller has already
    // set and the messages and event owners below depend on.
    object.Clear();
    const char* name = nullptr;
    if (!GameFile_Contains(offset, kEntryHeadSize) || !GameFile_String(GameFile_U32(At(offset)), &name)) {
        GameFile_Malformed("OBJT", "object %d at offset %u lies outside the file", object.m_index, offset);
        return false;
    }
    object.SetName(name);
    const uint8_t* e = At(offset);
    uint32_t sprite = GameFile_U32(e + 4);
    // The top bit counts as a marker only when bits 28 to 30 are clear. 0x80000005 becomes sprite
    // 5 and sets the global marker, while 0xFFFFFFFF is left alone and stays -1.
    if ((sprite & 0x70000000u) == 0 && (sprite & 0x80000000u) != 0) {
        g_ObjectSpriteMarker |= 0x80000000u;
        sprite &= 0x7FFFFFFFu;
    }
    object.m_spriteIndex = int32_t(sprite);
    // Visible is both set and cleared, so the entry decides whatever the defaults hold; the other
    // flags are only added.
    if (GameFile_U32(e + 8) != 0)
        object.m_flags |= OBJRF_VISIBLE;
    else
        object.m_flags &= ~OBJRF_VISIBLE;
    if (GameFile_U32(e + 12) != 0) {
        object.m_flags |= OBJRF_MANAGED;
        g_ObjectManagedPresent = true;
    }
    if (GameFile_U32(e + 16) != 0) object.m_flags |= OBJRF_SOLID;
    object.m_depth = GameFile_I32(e + 20);
    if (GameFile_U32(e + 24) != 0) object.m_flags |= OBJRF_PERSISTENT;
    // Kept as a bare index for now, since the parent may come later in the chunk; LinkParents
    // resolves it once the whole list is read.
    object.m_parentIndex = GameFile_I32(e + 28);
    object.m_maskIndex = GameFile_I32(e + 32);

    const uint8_t version = g_GameHeader.bytecodeVersion;
    uint64_t events = uint64_t(offset) + kEntryHeadSize;
    if (version >= 6 && !ReadPhysics(object, offset, version, &events)) return false;
    return ReadEventList(object, events);
}

// Step 1 of the post-load pass: parent pointers and children maps.
void LinkParents()
{
    ForEachObject([](CObjectResource* o) {
        // An index out of range, or one whose entry is empty, leaves the object without a parent
        // pointer rather than failing the load.
        if (o->m_parentIndex < 0 || o->m_parentIndex >= kParentIndexLimit) return;
        CObjectResource* parent = Object_Get(o->m_parentIndex);
        if (parent == nullptr) return;
        o->m_pParent = parent;
        parent->m_children.Insert(o->m_index, o);
    });
}

// The first object, in table order, that is its own ancestor; null when the links form no
// cycle. Each object is walked once: 1 on the walk in progress, 2 known to end.
CObjectResource* FindParentCycle()
{
    // Sized by the object count, which covers each index in the table because the internal object
    // is added only after this pass.
    std::vector<uint8_t> state(size_t(g_ObjectCount), 0);
    CObjectResource* cycle = nullptr;
    ForEachObject([&](CObjectResource* start) {
        if (cycle != nullptr) return;
        std::vector<CObjectResource*> walk;
        CObjectResource* o = start;
        for (; o != nullptr && state[size_t(o->m_index)] == 0; o = o->m_pParent) {
            state[size_t(o->m_index)] = 1;
            walk.push_back(o);
        }
        // Must be tested before the walk is marked 2. For 3 -> 5 -> 7 -> 5 the walk marks 3, 5 and
        // 7 with 1 and stops at 5, still 1, so 5 is reported. Stopping at a 2 means joining a
        // chain already known to end.
        if (o != nullptr && state[size_t(o->m_index)] == 1) cycle = o;
        for (CObjectResource* done : walk)
            state[size_t(done->m_index)] = 2;
    });
    return cycle;
}

bool PostLoad()
{
    LinkParents();
    if (CObjectResource* cycle = FindParentCycle()) {
        GameFile_Malformed("OBJT", "object %d (%s) is its own ancestor", cycle->m_index,
                           cycle->m_pName != nullptr ? cycle->m_pName : "");
        return false;
    }
    const int64_t start = Timing_GetTime();
    // All objects inherit before the first one is expanded, so the expansion also spreads
    // collision events that came from an ancestor. Table order does not matter here, because each
    // object walks its whole parent chain itself.
    ForEachObject([](CObjectResource* o) { o->InheritEvents(); });
    ForEachObject([](CObjectResource* o) { o->ExpandCollisionEvents(); });
    g_OutputConsole->Output("Collision Event time(microsecs)=%ld\n",
                            static_cast<long>(Timing_GetTime() - start));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CObjectResource

CObjectResource::CObjectResource() = default;

CObjectResource::~CObjectResource()
{
    Clear();
}

// Looks the key up in the map and remembers the answer with the current generation. A miss is
// remembered too, as a null event, so repeated questions about an absent event can be answered
// from the cache.
CEvent* CObjectResource::FindEvent(int64_t key) const
{
    CEvent** found = m_events.Find(key);
    m_foundKey = key;
    m_foundEvent = found != nullptr ? *found : nullptr;
    m_foundGeneration = g_ObjectEventGeneration;
    return m_foundEvent;
}

// The map mixes own and inherited entries, so the owner is compared to tell them apart; an
// inherited event gives null.
CEvent* CObjectResource::GetOwnEvent(int32_t type, int32_t number) const
{
    CEvent* event = GetEvent(type, number);
    return event != nullptr && event->m_owner == m_index ? event : nullptr;
}

// For a chain C -> B -> A, an instance of C joins C's direct list and the recursive lists of C, B
// and A. RemoveInstance walks the same chain, so the parent links must not change in between
// unless the lists are corrected, as DetachFromParent does.
void CObjectResource::AddInstance(CInstance* instance)
{
    m_instances.Add(instance);
    ForEachUpward(this, [instance](CObjectResource* o) { o->m_instancesRecursive.Add(instance); });
}

void CObjectResource::RemoveInstance(CInstance* instance)
{
    m_instances.Remove(instance);
    ForEachUpward(this, [instance](CObjectResource* o) { o->m_instancesRecursive.Remove(instance); });
}

// Walks from the nearest ancestor upwards and fills only the keys still empty, so the object's own
// event beats its parent's, and the parent's beats the grandparent's. The pointers are shared and
// the owner stays the ancestor.
void CObjectResource::InheritEvents()
{
    ForEachUpward(m_pParent, [this](CObjectResource* ancestor) {
        for (int i = 0; i < ancestor->m_events.Capacity(); ++i) {
            if (!ancestor->m_events.IsUsed(i)) continue;
            const auto& entry = ancestor->m_events.Slot(i);
            if (m_events.Find(entry.key) == nullptr) m_events.Insert(entry.key, entry.value);
        }
    });
    NoteEventsChanged();
}

void CObjectResource::RemoveInheritedEvents()
{
    // Keys are gathered first because removing entries while scanning could move the slots.
    // Reading m_owner touches the events themselves, so the owners must still be alive.
    std::vector<int64_t> inherited;
    for (int i = 0; i < m_events.Capacity(); ++i) {
        if (m_events.IsUsed(i) && m_events.Slot(i).value->m_owner != m_index)
            inherited.push_back(m_events.Slot(i).key);
    }
    for (int64_t key : inherited)
        m_events.Remove(key);
    NoteEventsChanged();
}

void CObjectResource::ExpandCollisionEvents()
{
    // Ancestors first, so that each object takes over its parent's expanded events.
    std::vector<CObjectResource*> pending;
    ForEachUpward(this, [&pending](CObjectResource* o) {
        if ((o->m_flags & OBJRF_EXPANDED) == 0) pending.push_back(o);
    });
    // The walk collected C, B, A for C -> B -> A, and counting down expands A, then B, then C. The
    // test comes before the decrement takes effect, so the unsigned index ends the loop at 0.
    for (size_t i = pending.size(); i-- > 0;)
        ExpandOne(pending[i]);
}

void CObjectResource::FlagWithDescendants()
{
    std::vector<CObjectResource*> pending{this};
    while (!pending.empty()) {
        CObjectResource* o = pending.back();
        pending.pop_back();
        // An object that already has either flag ends the walk on its branch: its descendants are
        // not visited through it. This also stops the walk if the links are circular.
        if ((o->m_flags & (OBJRF_KEEP_IN_TREE | OBJRF_COLLIDES)) != 0) continue;
        o->m_flags |= OBJRF_KEEP_IN_TREE;
        for (int i = 0; i < o->m_children.Capacity(); ++i) {
            if (o->m_children.IsUsed(i)) pending.push_back(o->m_children.Slot(i).value);
        }
    }
}

// Keeps its own copy, and stores null for an empty name. The old name is freed before the new one
// is read, so the argument must not point into the current m_pName.
void CObjectResource::SetName(const char* name)
{
    MemoryManager::Free(m_pName);
    m_pName = name != nullptr && name[0] != '\0' ? MemoryManager_Strdup(name) : nullptr;
}

// Used by the destructor and before loading. Only events owned by this object are deleted;
// inherited ones belong to their ancestors. The owner test reads every event in the map, so
// inherited entries must be removed before their owners go, as FreeTable does.
void CObjectResource::Clear()
{
    SetName(nullptr);
    // A collision event answers several keys of its own object's map: free each once.
    std::vector<CEvent*> own;
    for (int i = 0; i < m_events.Capacity(); ++i) {
        if (m_events.IsUsed(i) && m_events.Slot(i).value->m_owner == m_index)
            own.push_back(m_events.Slot(i).value);
    }
    // Sorting puts equal pointers side by side, which std::unique needs to drop the repeats;
    // otherwise a spread collision event would be deleted twice.
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (CEvent* event : own)
        delete event;
    m_events.Free();
    NoteEventsChanged();
    m_children.Free();
    m_instances.Clear();
    m_instancesRecursive.Clear();
    MemoryManager::Free(m_pPhysicsVertices);
    m_pPhysicsVertices = nullptr;
    m_physicsEnabled = m_physicsSensor = m_physicsAwake = m_physicsKinematic = false;
    m_physicsShape = m_physicsGroup = m_physicsVertexCount = 0;
    m_physicsDensity = m_physicsRestitution = m_physicsLinearDamping = m_physicsAngularDamping = 0.0f;
    m_physicsFriction = 0.0f;
    m_pParent = nullptr;
    m_flags = kObjectNewFlags;
    m_spriteIndex = -1;
    m_depth = 0;
    m_parentIndex = -1;
    m_maskIndex = -1;
}

// ---------------------------------------------------------------------------------------------
// The object table

void Object_Init()
{
    FreeTable();
    Table();
    g_ObjectSpriteMarker = 0;
    g_ObjectManagedPresent = false;
}

// The payload is a count followed by that many file offsets. On failure it returns false with the
// objects read so far still in the table, while the entry being read is freed by its unique_ptr.
bool OBJT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    // Dividing the length avoids overflow in count * 4. A 12-byte payload allows (12 - 4) / 4 = 2
    // objects.
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("OBJT", "list of %u objects does not fit in %u bytes", count, length);
        return false;
    }
    // The count must stay below INT32_MAX because the internal object takes it as its index and
    // then raises it by one.
    if (count >= uint32_t(INT32_MAX)) {
        GameFile_Malformed("OBJT", "%u objects are too many", count);
        return false;
    }
    // A second OBJT chunk replaces the first: indices are positions in one chunk.
    FreeTable();
    g_ObjectCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * uint64_t(i));
        // An empty entry still uses up its index, so the objects after it keep their positions in
        // the chunk.
        if (offset == 0) continue;
        auto object = std::make_unique<CObjectResource>();
        object->m_index = int32_t(i);
        if (!LoadFromData(*object, offset)) return false;
        Table().Insert(int32_t(i), object.release());
        NoteEventsChanged(); // its events join the table's
    }
    if (!PostLoad()) return false;
    // Added last, it gets the index just after the chunk's entries: with 10 entries it is 10. It
    // takes no part in linking or inheritance.
    g_InternalObject = Object_Add();
    return true;
}

bool Object_Prepare()
{
    g_StartupConsole->Output("Preparing %d objects:\n", g_ObjectCount);
    return true;
}

void Object_FreeAll()
{
    FreeTable();
}

int32_t Object_Count()
{
    return g_ObjectCount;
}

int32_t Object_GetInternalIndex()
{
    return g_InternalObject;
}

// Builds one word of bits per event type from the maps of the objects in the table, inherited
// entries included. It starts from zero, since bits of removed events could not be cleared one by
// one without knowing whether another object still has them.
void Object_RebuildEventSummary()
{
    std::fill(std::begin(g_ObjectEventSummary), std::end(g_ObjectEventSummary), 0);
    ForEachObject([](CObjectResource* o) {
        for (int i = 0; i < o->m_events.Capacity(); ++i) {
            if (!o->m_events.IsUsed(i)) continue;
            const int64_t key = o->m_events.Slot(i).key;
            const int32_t type = EventType(key), number = EventNumber(key);
            // Number 2 sets bit 2, value 4. Types or numbers outside the limits are left out, so
            // the summary says nothing about them; the unsigned casts also exclude negatives.
            if (uint32_t(type) < uint32_t(kObjectSummaryTypes) && uint32_t(number) < uint32_t(kObjectSummaryNumbers))
                g_ObjectEventSummary[type] |= uint64_t(1) << number;
        }
    });
    g_ObjectEventSummaryStale = false;
}

CObjectResource* Object_Get(int32_t index)
{
    return g_pObjects != nullptr ? g_pObjects->Find(index) : nullptr;
}

bool Object_Exists(int32_t index)
{
    return Object_Get(index) != nullptr;
}

const char* Object_GetName(int32_t index)
{
    CObjectResource* object = Object_Get(index);
    return object != nullptr ? object->m_pName : "<undefined>";
}

int32_t Object_FindByName(const char* name)
{
    int32_t found = -1;
    if (name == nullptr) return found;
    // The comparison is case-sensitive. When names repeat, the first in table order wins, which
    // need not be the lowest index.
    ForEachObject([&](CObjectResource* o) {
        if (found < 0 && o->m_pName != nullptr && std::strcmp(o->m_pName, name) == 0) found = o->m_index;
    });
    return found;
}

// Follows the stored parent indices through the table, not the parent pointers, and does not count
// the object itself. For 7 -> 4 -> 2, asking object 7 about 2 is true and about 7 is false. A
// deleted ancestor is no longer found, so the search ends there with false.
bool Object_IsAncestor(const CObjectResource* object, int32_t index)
{
    int32_t parent = object != nullptr ? object->m_parentIndex : -1;
    for (int64_t steps = 0; steps <= int64_t(g_ObjectCount); ++steps) {
        const CObjectResource* p = Object_Get(parent);
        if (p == nullptr) return false;
        if (parent == index) return true;
        parent = p->m_parentIndex;
    }
    return false;
}

// Unlike Object_IsAncestor, an object counts as being itself. An index without an object gives
// false, because the walk has nothing to visit.
bool Object_IsA(int32_t instanceObject, int32_t objectIndex)
{
    bool found = false;
    ForEachUpward(Object_Get(instanceObject),
                  [&](CObjectResource* o) { found = found || o->m_index == objectIndex; });
    return found;
}

bool Object_IsManaged(int32_t index)
{
    CObjectResource* object = Object_Get(index);
    return object != nullptr && (object->m_flags & OBJRF_MANAGED) != 0;
}

// The new object takes the current count as both its index and the number in its name, and the
// count is raised only on return, so the result is the index just used.
int32_t Object_Add()
{
    auto* object = new CObjectResource();
    object->m_index = g_ObjectCount;
    char name[48];
    std::snprintf(name, sizeof name, "__KVInternalObject__%d", g_ObjectCount);
    object->SetName(name);
    Table().Insert(object->m_index, object);
    return g_ObjectCount++;
}

void Object_Delete(int32_t index)
{
    CObjectResource* object = Object_Get(index);
    if (object == nullptr) return;
    // Only the table entry goes here; the record is still needed below for its children, parent
    // and instance lists.
    g_pObjects->Delete(index);
    NoteEventsChanged(); // its instances find no events any more
    // A copy, because DetachFromParent removes each child from the map that would otherwise be
    // iterated.
    std::vector<CObjectResource*> children;
    for (int i = 0; i < object->m_children.Capacity(); ++i) {
        if (object->m_children.IsUsed(i)) children.push_back(object->m_children.Slot(i).value);
    }
    // Children first, while the deleted object still links to its own ancestors.
    for (CObjectResource* child : children)
        DetachFromParent(child);
    DetachFromParent(object);
    // The children have no parent now. Deleting B from C -> B -> A leaves C with its own events
    // only, without those of B or A.
    for (CObjectResource* child : children)
        ReInheritSubtree(child);
    g_DeletedObjects.push_back(object);
}

// Compares addresses and never reads through the pointer, so it can be asked about a record that
// may already be gone. Objects deleted at run time still count until the table is freed.
bool Object_IsRecord(int32_t index, const CObjectResource* object)
{
    if (object == nullptr) return false;
    return Object_Get(index) == object ||
           std::find(g_DeletedObjects.begin(), g_DeletedObjects.end(), object) != g_DeletedObjects.end();
}

void Object_ClearAllInstanceLists()
{
    ForEachObject([](CObjectResource* o) {
        o->m_instances.Clear();
        o->m_instancesRecursive.Clear();
    });
}
