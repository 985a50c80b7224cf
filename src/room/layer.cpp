// layer.cpp: see layer.h. Each pool is a free list of records made in blocks; a pool that
// runs dry makes as many records as its grow count and doubles the count. Records are taken
// from and given back to the front (last in, first out).
#include "room/layer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/memory_manager.h"
#include "room/room_table.h"
#include "value/gc.h"
#include "vm/script.h"

// Every bit but the top one is set. Layer_Init puts this value back on each call, so a change
// lasts only until then.
uint32_t g_TilemapGlobalMask = 0x7FFFFFFF;

namespace {

// T needs m_pPrev and m_pNext, which serve as the free list's links while a record is in the pool
// and as the owner's links once it is out. Records stay at the same address for the life of the
// pool.
template <class T> class CLayerPool
{
  public:
    explicit CLayerPool(int32_t startCount) : m_startCount(startCount) {}

    // Sets the next growth to the start count, so each later growth doubles the total: a pool of
    // 32 gains 32, then 64, then 128, for totals of 64, 128 and 256.
    void Fill()
    {
        Grow(m_startCount);
        m_growCount = m_startCount;
    }

    // Never returns null, as an empty pool grows first. The record comes back with both links null
    // and otherwise in its default state, because Give accepts only reset records.
    T* Take()
    {
        if (m_pFirst == nullptr) {
            Grow(m_growCount);
            m_growCount *= 2;
        }
        T* record = m_pFirst;
        // The cast is needed because an element's link is declared with the base type. It holds
        // because a pool contains records of one type only.
        m_pFirst = static_cast<T*>(record->m_pNext);
        if (m_pFirst != nullptr)
            m_pFirst->m_pPrev = nullptr;
        else
            m_pLast = nullptr;
        record->m_pNext = nullptr;
        --m_count;
        return record;
    }

    // The record must be reset already.
    void Give(T* record)
    {
        record->m_pPrev = nullptr;
        record->m_pNext = m_pFirst;
        if (m_pFirst != nullptr)
            m_pFirst->m_pPrev = record;
        else
            m_pLast = record;
        m_pFirst = record;
        ++m_count;
    }

  private:
    // The vector owns each block through a pointer, so its own growth does not move records
    // already handed out. As Give adds at the front, the last record of a new block is taken
    // first.
    void Grow(int32_t count)
    {
        m_blocks.push_back(std::make_unique<T[]>(size_t(count)));
        for (int32_t i = 0; i < count; ++i)
            Give(&m_blocks.back()[size_t(i)]);
    }

    T* m_pFirst = nullptr;
    T* m_pLast = nullptr;
    int32_t m_count = 0;     // free records
    int32_t m_growCount = 1; // until the first fill
    int32_t m_startCount;
    std::vector<std::unique_ptr<T[]>> m_blocks; // the records; kept until the program ends
};

struct SLayerPools
{
    bool filled = false;
    CLayerPool<CLayer> layers{32};
    CLayerPool<CLayerBackgroundElement> backgrounds{32};
    CLayerPool<CLayerInstanceElement> instances{256};
    CLayerPool<CLayerOldTilemapElement> oldTilemaps{32};
    CLayerPool<CLayerSpriteElement> sprites{64};
    CLayerPool<CLayerTilemapElement> tilemaps{32};
    CLayerPool<CLayerParticleElement> particles{32};
    CLayerPool<CLayerTileElement> tiles{1024};
    CLayerPool<CLayerSequenceElement> sequences{32};
    CLayerPool<CLayerTileBlock> tileBlocks{32};
};

// The pools are built on the first call, so the order in which global objects are set up does not
// matter.
SLayerPools& Pools()
{
    static SLayerPools pools;
    return pools;
}

// Resets an element of kind T (a name it owns is freed) and gives it back to its pool.
template <class T> void GiveBack(CLayerPool<T>& pool, CLayerElementBase* element)
{
    // The name must go first, since the reset clears the pointer to it. The cast relies on the
    // caller having picked the pool that matches the element's type.
    Layer_FreeName(element->m_pName);
    T* record = static_cast<T*>(element);
    *record = T();
    pool.Give(record);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pools

void Layer_Init()
{
    // The pools are filled once only. Later calls reset the mask and leave records in use alone.
    SLayerPools& pools = Pools();
    if (!pools.filled) {
        pools.layers.Fill();
        pools.backgrounds.Fill();
        pools.instances.Fill();
        pools.oldTilemaps.Fill();
        pools.sprites.Fill();
        pools.tilemaps.Fill();
        pools.particles.Fill();
        pools.tiles.Fill();
        pools.sequences.Fill();
        pools.tileBlocks.Fill();
        pools.filled = true;
    }
    g_TilemapGlobalMask = 0x7FFFFFFF;
}

CLayer* Layer_TakeLayer()
{
    return Pools().layers.Take();
}

CLayerBackgroundElement* Layer_TakeBackgroundElement()
{
    return Pools().backgrounds.Take();
}

CLayerInstanceElement* Layer_TakeInstanceElement()
{
    return Pools().instances.Take();
}

CLayerOldTilemapElement* Layer_TakeOldTilemapElement()
{
    return Pools().oldTilemaps.Take();
}

CLayerSpriteElement* Layer_TakeSpriteElement()
{
    return Pools().sprites.Take();
}

CLayerTilemapElement* Layer_NewTilemapElement()
{
    return Pools().tilemaps.Take();
}

CLayerParticleElement* Layer_NewParticleElement()
{
    return Pools().particles.Take();
}

CLayerTileElement* Layer_TakeTileElement()
{
    return Pools().tiles.Take();
}

CLayerSequenceElement* Layer_NewSequenceElement()
{
    return Pools().sequences.Take();
}

// Does not return the layer's elements; they go back one by one through Layer_ReturnElement.
void Layer_ReturnLayer(CLayer* layer)
{
    Layer_FreeName(layer->m_pName);
    if (layer->m_pProxy != nullptr) {
        // The proxy can outlive the layer until the collector frees it. Clearing its pointer stops
        // it from marking, or writing to, a record that may by then be another layer; dropping the
        // root lets it be collected.
        layer->m_pProxy->m_pLayer = nullptr;
        GC_RemoveRoot(layer->m_pProxy);
    }
    RValue_Free(&layer->m_beginScript);
    RValue_Free(&layer->m_endScript);
    RValue_Free(&layer->m_effect);
    *layer = CLayer();
    Pools().layers.Give(layer);
}

// m_type alone decides the cast and the pool, so it must be intact here. An unknown type is left
// untouched. Memory an element owns is freed before GiveBack, whose reset clears the pointers.
void Layer_ReturnElement(CLayerElementBase* element)
{
    SLayerPools& pools = Pools();
    switch (element->m_type) {
    case LAYER_ELEMENT_BACKGROUND:
        GiveBack(pools.backgrounds, element); // the background record goes with the reset
        break;
    case LAYER_ELEMENT_INSTANCE:
        GiveBack(pools.instances, element);
        break;
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* old = static_cast<CLayerOldTilemapElement*>(element);
        MemoryManager::Free(old->m_pTiles);
        Layer_ReturnTileBlocks(&old->m_blocks);
        GiveBack(pools.oldTilemaps, element);
        break;
    }
    case LAYER_ELEMENT_SPRITE:
        GiveBack(pools.sprites, element);
        break;
    case LAYER_ELEMENT_TILEMAP: {
        auto* tilemap = static_cast<CLayerTilemapElement*>(element);
        // The cells may lie inside the loaded game data, which was not allocated on its own and
        // must not be freed.
        if (!Wad_Contains(tilemap->m_pTiles)) MemoryManager::Free(tilemap->m_pTiles);
        GiveBack(pools.tilemaps, element);
        break;
    }
    case LAYER_ELEMENT_PARTICLE:
        GiveBack(pools.particles, element);
        break;
    case LAYER_ELEMENT_TILE:
        GiveBack(pools.tiles, element);
        break;
    case LAYER_ELEMENT_SEQUENCE:
        GiveBack(pools.sequences, element);
        break;
    default:
        break;
    }
}

void Layer_MakeTileBlocks(SLayerTileBlockList* blocks, int32_t tileCount)
{
    *blocks = SLayerTileBlockList{};
    // One block serves 32 tiles, rounded up: 0 tiles take none, 1 to 32 take one and 33 take two.
    for (int32_t i = 0; i < (tileCount + 31) / 32; ++i) {
        CLayerTileBlock* block = Pools().tileBlocks.Take();
        block->m_pPrev = blocks->m_pLast;
        (blocks->m_pLast != nullptr ? blocks->m_pLast->m_pNext : blocks->m_pFirst) = block;
        blocks->m_pLast = block;
        ++blocks->m_count;
    }
}

void Layer_ReturnTileBlocks(SLayerTileBlockList* blocks)
{
    for (CLayerTileBlock* block = blocks->m_pFirst; block != nullptr;) {
        // Read before the reset and Give, as both overwrite the link.
        CLayerTileBlock* next = block->m_pNext;
        *block = CLayerTileBlock();
        Pools().tileBlocks.Give(block);
        block = next;
    }
    *blocks = SLayerTileBlockList{};
}

// ---------------------------------------------------------------------------------------------
// Element lists

void LayerElementList_InsertAfter(SLayerElementList* list, CLayerElementBase* after, CLayerElementBase* element)
{
    // A null `after` means the front of the list. The conditional expressions choose either a
    // neighbour's link or the list's own end as the place to store. The element's next link must
    // be read before that link is overwritten.
    element->m_pPrev = after;
    element->m_pNext = after != nullptr ? after->m_pNext : list->m_pFirst;
    (element->m_pNext != nullptr ? element->m_pNext->m_pPrev : list->m_pLast) = element;
    (after != nullptr ? after->m_pNext : list->m_pFirst) = element;
    ++list->m_count;
    // Counts every element that is not an instance. Unlink tests m_type again, so the type must be
    // set before insertion and stay the same while linked.
    if (element->m_type != LAYER_ELEMENT_INSTANCE) ++list->m_animatedCount;
}

void LayerElementList_Unlink(SLayerElementList* list, CLayerElementBase* element)
{
    (element->m_pPrev != nullptr ? element->m_pPrev->m_pNext : list->m_pFirst) = element->m_pNext;
    (element->m_pNext != nullptr ? element->m_pNext->m_pPrev : list->m_pLast) = element->m_pPrev;
    element->m_pNext = element->m_pPrev = nullptr;
    // The element only leaves the list; it is not given back to its pool.
    --list->m_count;
    if (element->m_type != LAYER_ELEMENT_INSTANCE) --list->m_animatedCount;
}

// ---------------------------------------------------------------------------------------------
// Names

void Layer_FreeName(char* name)
{
    // Names read with the game data stay part of it, so only separately allocated ones are freed.
    if (!Wad_Contains(name)) MemoryManager::Free(name);
}

void Layer_SetElementName(CLayerElementBase* element, const char* name)
{
    Layer_FreeName(element->m_pName);
    element->m_pName = name != nullptr ? MemoryManager_Strdup(name) : nullptr;
}

void Layer_CopyTileFields(CLayerTileElement* to, const CLayerTileElement& from)
{
    // The base part holds the links, the name and the type. It is saved and put back around the
    // full copy, because otherwise the target would take over the source's place in its list and
    // share its name.
    const CLayerElementBase head = *to;
    *to = from;
    static_cast<CLayerElementBase&>(*to) = head;
}

// ---------------------------------------------------------------------------------------------
// Tilemaps

void CLayerTilemapElement::SetSize(int32_t width, int32_t height)
{
    // The same size returns early and keeps the present cells. Otherwise anything below 2 becomes
    // 1, so no side is ever 0 or negative.
    if (width == m_mapWidth && height == m_mapHeight) return;
    width = width < 2 ? 1 : width;
    height = height < 2 ? 1 : height;
    auto* cells = static_cast<uint32_t*>(
        MemoryManager::Alloc(sizeof(uint32_t) * size_t(width) * size_t(height), __FILE__, __LINE__, true));
    if (m_pTiles != nullptr) {
        // Keeps the top left part both sizes share. Rows are copied singly because their length
        // changes: going from 4 by 3 to 6 by 2 copies 2 rows of 4 cells, and the cell at row 1,
        // column 1 moves from index 5 to 7.
        const int32_t rows = std::min(height, m_mapHeight);
        const int32_t columns = std::min(width, m_mapWidth);
        for (int32_t row = 0; row < rows; ++row)
            std::memcpy(cells + size_t(row) * size_t(width), m_pTiles + size_t(row) * size_t(m_mapWidth),
                        sizeof(uint32_t) * size_t(columns));
        if (!Wad_Contains(m_pTiles)) MemoryManager::Free(m_pTiles);
    }
    m_pTiles = cells;
    m_mapWidth = width;
    m_mapHeight = height;
}

// ---------------------------------------------------------------------------------------------
// Layers and their values

CLayer::CLayer()
    : m_beginScript(RValue_MakeReal(-1.0)), m_endScript(RValue_MakeReal(-1.0)), m_effect(RValue_MakeUndefined())
{
}

void CLayer::StoreValue(RValue* field, const RValue* value)
{
    // The proxy is made only when the first object value is stored, so a layer with plain values
    // costs the collector nothing. Once made it stays, and later stores run under it too.
    if (RValue_Kind(*value) == VALUE_OBJECT && m_pProxy == nullptr) m_pProxy = new Layer_GCProxy(this);
    if (m_pProxy == nullptr) {
        RValue_Copy(field, value);
        return;
    }
    // Must live through the copy, so that the value is stored with the proxy as its owner.
    CGCOwnerScope owner(m_pProxy);
    RValue_Copy(field, value);
}

void CLayer::SetBeginScript(const RValue* value)
{
    Script_CheckRef(value, "layer_script_begin");
    StoreValue(&m_beginScript, value);
}

void CLayer::SetEndScript(const RValue* value)
{
    Script_CheckRef(value, "layer_script_end");
    StoreValue(&m_endScript, value);
}

void CLayer::SetEffect(const RValue* value)
{
    StoreValue(&m_effect, value);
}

SLayerEffectParamFormat Layer_EffectParamFormat(int32_t kind)
{
    switch (kind) {
    case 1:
        return {1, 4};
    case 2:
        return {4, 1};
    default:
        return {1, 1};
    }
}

Layer_GCProxy::Layer_GCProxy(CLayer* layer) : KVObjectBase(0, VALUE_UNSET), m_pLayer(layer)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_CONTAINER;
    // Being a root keeps the proxy alive without any other reference to it, and with it the values
    // its layer holds.
    GC_AddRoot(this);
}

bool Layer_GCProxy::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    // When the base class returns false, the layer's values are not pushed. A proxy whose layer
    // has been returned has a null pointer and adds nothing of its own.
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    if (m_pLayer != nullptr) {
        RValue_PushToMarkStack(&m_pLayer->m_beginScript);
        RValue_PushToMarkStack(&m_pLayer->m_endScript);
        RValue_PushToMarkStack(&m_pLayer->m_effect);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepSmallMap)
{
    // The collector lets go of everything at shutdown while a layer may still hold us.
    if (m_pLayer != nullptr) m_pLayer->m_pProxy = nullptr;
    KVObjectBase::Free(keepSmallMap);
    // The proxy was made with new and deletes itself last, so nothing may use it after this call.
    delete this;
}
