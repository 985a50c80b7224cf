// object_resource.h: objects, the templates that instances are made of: the object table,
// the OBJT chunk that fills it, parent links and inherited events, and each object's lists
// of its own instances and of the instances of it and its descendants.
// Invariants:
// - after loading, an object's event map holds its own events and every event it inherits;
//   an inherited entry points at the ancestor's CEvent, which only the ancestor frees;
// - the parent links form no cycle: the loader refuses a file whose parents loop;
// - an instance is in its object's own list and in the descendant-inclusive list of the
//   object and of every ancestor, or in none of them.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "platform/linked_list.h"
#include "runtime/event.h"

class CInstance;

// Object flag bits.
constexpr uint32_t OBJRF_SOLID = 0x1;
constexpr uint32_t OBJRF_VISIBLE = 0x2;
constexpr uint32_t OBJRF_PERSISTENT = 0x4;
constexpr uint32_t OBJRF_COLLIDES = 0x8;      // has a collision event or is named by one
constexpr uint32_t OBJRF_TREE_ALLOWED = 0x10; // its instances may enter the collision tree
constexpr uint32_t OBJRF_KEEP_IN_TREE = 0x20; // FlagWithDescendants
constexpr uint32_t OBJRF_EXPANDED = 0x40;     // collision events expanded to descendants
constexpr uint32_t OBJRF_MANAGED = 0x80;      // the rollback layer protects its instances
constexpr uint32_t kObjectNewFlags = OBJRF_VISIBLE | OBJRF_TREE_ALLOWED;

using CEventMap = CHashMap<int64_t, CEvent*, SHashInt64>;

// Rises with every change of any object's event map (only object_resource.cpp changes
// them): a look-up remembered under the current value still holds.
extern uint64_t g_ObjectEventGeneration;

class CObjectResource
{
  public:
    CObjectResource();
    ~CObjectResource();
    CObjectResource(const CObjectResource&) = delete;
    CObjectResource& operator=(const CObjectResource&) = delete;

    // The event of (type, number), own or inherited; null when none. The last look-up is
    // remembered: a pass asks each object for the same event once per instance.
    CEvent* GetEvent(int32_t type, int32_t number) const
    {
        const int64_t key = Event_Key(type, number);
        if (m_foundGeneration == g_ObjectEventGeneration && m_foundKey == key) return m_foundEvent;
        return FindEvent(key);
    }
    // As GetEvent, but null unless this object defines the event itself.
    CEvent* GetOwnEvent(int32_t type, int32_t number) const;
    bool HasEvent(int32_t type, int32_t number) const { return GetEvent(type, number) != nullptr; }

    // The instance joins this object's own list and the descendant-inclusive list of this
    // object and every ancestor; RemoveInstance undoes it.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    // Adds every event of the ancestors that the map does not hold yet (nearer first).
    void InheritEvents();
    // Drops every entry whose event another object defines.
    void RemoveInheritedEvents();
    // A collision event with an object also answers collisions with its descendants; the
    // parent's collision events are taken over. Once per object (OBJRF_EXPANDED).
    void ExpandCollisionEvents();
    // Sets OBJRF_KEEP_IN_TREE here and down the children, stopping at an object that has
    // OBJRF_KEEP_IN_TREE or OBJRF_COLLIDES already.
    void FlagWithDescendants();

    // Copies the text; an empty text leaves the object without a name.
    void SetName(const char* name);
    // Back to a new object: no name, events, instances or physics; sprite and mask -1.
    void Clear();

    char* m_pName = nullptr; // owned; null when the object has none
    CObjectResource* m_pParent = nullptr;
    CHashMap<int32_t, CObjectResource*, SHashInt> m_children{4}; // by child index
    CEventMap m_events{8};                                       // by Event_Key
    float* m_pPhysicsVertices = nullptr;                         // owned; m_physicsVertexCount (x, y) pairs
    bool m_physicsEnabled = false;
    bool m_physicsSensor = false;
    bool m_physicsAwake = false;
    bool m_physicsKinematic = false;
    int32_t m_physicsShape = 0; // 0 circle, otherwise a polygon of the vertices
    int32_t m_physicsGroup = 0;
    float m_physicsDensity = 0.0f;
    float m_physicsRestitution = 0.0f;
    float m_physicsLinearDamping = 0.0f;
    float m_physicsAngularDamping = 0.0f;
    float m_physicsFriction = 0.0f;
    int32_t m_physicsVertexCount = 0;
    SLinkedList<CInstance> m_instances;          // instances of exactly this object
    SLinkedList<CInstance> m_instancesRecursive; // of this object and every descendant
    uint32_t m_flags = kObjectNewFlags;          // OBJRF_*
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1; // negative: none
    int32_t m_maskIndex = -1;
    int32_t m_index = 0;

  private:
    CEvent* FindEvent(int64_t key) const; // looks up and remembers
    mutable int64_t m_foundKey = 0;
    mutable CEvent* m_foundEvent = nullptr;
    mutable uint64_t m_foundGeneration = 0; // never the current value before a look-up
};

// Set while loading when an object's sprite field carried the marker bit (bit 31 with bits
// 28 to 30 clear); the debug overlay shows it.
extern uint32_t g_ObjectSpriteMarker;
// Set while loading when some object is managed (OBJRF_MANAGED); the collision pairs also
// set it when some object uses physics.
extern bool g_ObjectManagedPresent;

// Empties the object table (count 0).
void Object_Init();
// Reads the OBJT chunk, links parents, inherits and expands events, then adds the internal
// object. A malformed chunk fails the load ("Malformed OBJT chunk: ...").
bool OBJT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool Object_Prepare();
// Deletes the internal object, then every object, and the table.
void Object_FreeAll();

// One more than the highest index given out, the internal object included.
int32_t Object_Count();
// The object made for the engine's own instances; 0 before any load.
int32_t Object_GetInternalIndex();
CObjectResource* Object_Get(int32_t index);
// Which (type, number) some event map holds, for types below 16 and numbers below 64: a
// superset at all times, since every change of a map marks it stale.
constexpr int32_t kObjectSummaryTypes = 16;
constexpr int32_t kObjectSummaryNumbers = 64;
extern uint64_t g_ObjectEventSummary[kObjectSummaryTypes];
extern bool g_ObjectEventSummaryStale;
void Object_RebuildEventSummary();
// False only when no object of the table has event (type, number), own or inherited: a
// dispatch of it would then find nothing whatever the instance.
inline bool Object_AnyHasEvent(int32_t type, int32_t number)
{
    if (uint32_t(type) >= uint32_t(kObjectSummaryTypes) || uint32_t(number) >= uint32_t(kObjectSummaryNumbers))
        return true;
    if (g_ObjectEventSummaryStale) [[unlikely]]
        Object_RebuildEventSummary();
    return ((g_ObjectEventSummary[type] >> number) & 1) != 0;
}
bool Object_Exists(int32_t index);
// The object's name (null for an object without one); "<undefined>" when no object.
const char* Object_GetName(int32_t index);
// The first object in table order whose name equals the text byte for byte; -1 when none.
int32_t Object_FindByName(const char* name);
// Whether `index` names the object's parent, grandparent and so on (not the object itself).
bool Object_IsAncestor(const CObjectResource* object, int32_t index);
// Whether an instance of object `instanceObject` counts as an instance of `objectIndex`:
// the same object, or `objectIndex` is one of its ancestors.
bool Object_IsA(int32_t instanceObject, int32_t objectIndex);
bool Object_IsManaged(int32_t index);

// A new object at index = count, named "__KVInternalObject__" and its index; its index.
int32_t Object_Add();
// Takes an object out of the table: lookups by its index fail from now on. Its children
// lose their parent link (their parent index stays) and what they inherited through it,
// and inherit again from what is left. The record and its events stay valid until the
// table is freed, as instances and running code may still hold them.
void Object_Delete(int32_t index);
// Whether `object` is the record of `index` in the table or a deleted one still kept; the
// pointer is only compared, so it may be stale.
bool Object_IsRecord(int32_t index, const CObjectResource* object);
// Empties both instance lists of every object.
void Object_ClearAllInstanceLists();
