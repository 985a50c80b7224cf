// layer.h: the records of the layer system: layers (CLayer), the eight kinds of layer
// element, the tile blocks of old tilemaps, the free-list pools they come from, and the
// collector proxy through which a layer's script and effect values stay alive.
// Invariants:
// - records come from their pool and go back to it, reset to their kind's defaults; they
//   are never freed while the game runs, so rooms starting and ending do not allocate;
// - a name that lies inside the data file image (Wad_Contains) is used in place and never
//   freed; any other name is a copy the record owns;
// - every store into a layer's begin script, end script or effect runs with the layer's
//   proxy (when it has one) as the collector's owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "room/room.h"
#include "value/object.h"

class CLayer;
class IBuffer;
class Layer_GCProxy;

enum ELayerElementKind : int32_t
{
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILEMAP = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
};
constexpr int32_t kLayerElementKinds = 8;

// The head of every element record.
class CLayerElementBase
{
  public:
    explicit CLayerElementBase(int32_t kind) : m_type(kind) {}

    int32_t m_type;                         // ELayerElementKind
    int32_t m_id = -1;                      // -1 while in its pool
    bool m_runtimeDataInitialised = false;  // its run-time part exists
    char* m_pName = nullptr;                // see the invariant on names
    CLayer* m_pLayer = nullptr;
    CLayerElementBase* m_pNext = nullptr;   // in the layer's list, or in the pool
    CLayerElementBase* m_pPrev = nullptr;
};

struct CLayerBackgroundData
{
    bool visible = true;
    bool foreground = false;
    int32_t spriteIndex = -1;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    bool stretch = false;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f; // 0 to 1
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0; // 1 frames per game frame, else frames per second
};

class CLayerBackgroundElement : public CLayerElementBase
{
  public:
    CLayerBackgroundElement() : CLayerElementBase(LAYER_ELEMENT_BACKGROUND) {}
    std::unique_ptr<CLayerBackgroundData> m_pBackground;
};

class CLayerInstanceElement : public CLayerElementBase
{
  public:
    CLayerInstanceElement() : CLayerElementBase(LAYER_ELEMENT_INSTANCE) {}
    int32_t m_instanceID = -1;
    CInstance* m_pInstance = nullptr; // set while the element is started
};

// Thirty-two legacy tiles of an old tilemap; zeroed while in its pool.
struct CLayerTileBlock
{
    SRoomTile tiles[32]{};
    int32_t used = 0;
    CLayerTileBlock* m_pNext = nullptr;
    CLayerTileBlock* m_pPrev = nullptr;
};

struct SLayerTileBlockList
{
    CLayerTileBlock* m_pFirst = nullptr;
    CLayerTileBlock* m_pLast = nullptr;
    int32_t m_count = 0;
};

class CLayerOldTilemapElement : public CLayerElementBase
{
  public:
    CLayerOldTilemapElement() : CLayerElementBase(LAYER_ELEMENT_OLD_TILEMAP) {}
    uint8_t* m_pTiles = nullptr; // owned (memory manager): a count, then the tile records
    int32_t m_tileCount = 0;
    SLayerTileBlockList m_blocks;
};

class CLayerSpriteElement : public CLayerElementBase
{
  public:
    CLayerSpriteElement() : CLayerElementBase(LAYER_ELEMENT_SPRITE) {}
    int32_t m_spriteIndex = -1;
    float m_sequenceHeadPosition = 0.0f; // for sprites whose frames come from a sequence
    float m_sequenceHeadDirection = 1.0f;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    int32_t m_speedType = 0;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_angle = 0.0f;
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

class CLayerTilemapElement : public CLayerElementBase
{
  public:
    CLayerTilemapElement() : CLayerElementBase(LAYER_ELEMENT_TILEMAP) {}
    // New size, at least 1 x 1; the overlapping cells are kept, the rest are empty.
    void SetSize(int32_t width, int32_t height);

    int32_t m_backgroundIndex = -1; // the tileset
    float m_x = 0.0f;
    float m_y = 0.0f;
    int32_t m_mapWidth = 0; // cells
    int32_t m_mapHeight = 0;
    float m_animationFrame = 0.0f;
    uint32_t* m_pTiles = nullptr; // width x height tile words, row by row; see the invariant
    uint32_t m_mask = 0x7FFFFFFF;
};

class CLayerParticleElement : public CLayerElementBase
{
  public:
    CLayerParticleElement() : CLayerElementBase(LAYER_ELEMENT_PARTICLE) {}
    int32_t m_systemID = -1;
};

class CLayerTileElement : public CLayerElementBase
{
  public:
    CLayerTileElement() : CLayerElementBase(LAYER_ELEMENT_TILE) {}
    bool m_visible = false;
    int32_t m_spriteIndex = -1;
    float m_x = 0.0f;
    float m_y = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_reserved = 0.0f; // kept by copies and saved games
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    int32_t m_sourceLeft = 0;
    int32_t m_sourceTop = 0;
};

class CLayerSequenceElement : public CLayerElementBase
{
  public:
    CLayerSequenceElement() : CLayerElementBase(LAYER_ELEMENT_SEQUENCE) {}
    int32_t m_sequenceIndex = -1;
    int32_t m_instanceIndex = -1; // the sequence instance
    float m_imageSpeed = 1.0f;    // speed scale
    int32_t m_speedType = 0;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_angle = 0.0f;
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_headPosition = 0.0f;
    // Parameter bits (0x4000 position, 0x100 angle, 0x8000 scale) of changes the layer
    // built-ins made; the next sequence update evaluates the element and clears them.
    uint32_t m_overrides = 0;
};

// One parameter of a layer's effect: type 1 numbers (`floats`), type 4 texture names
// (`texts`).
struct LayerEffectParam
{
    std::string name;
    int32_t type = 1;
    std::vector<float> floats;
    std::vector<std::string> texts;
};

// The effect and parameters that room data gives a layer; stored and copied here, applied
// by the layer effects.
struct LayerEffectSettings
{
    std::string type;
    std::vector<LayerEffectParam> params;
    bool affectsSingleLayer = true; // false for an effect layer
};

// What one effect property of room data adds to its parameter: kind 0 (number) type 1, one
// float; kind 1 (colour) type 1, four floats; kind 2 (texture) type 4, one text.
struct SLayerEffectParamFormat
{
    int32_t type;
    int32_t values;
};
SLayerEffectParamFormat Layer_EffectParamFormat(int32_t kind);

struct SLayerElementList
{
    CLayerElementBase* m_pFirst = nullptr;
    CLayerElementBase* m_pLast = nullptr;
    int32_t m_count = 0;
    int32_t m_animatedCount = 0; // of them the elements other than instances
};

class CLayer
{
  public:
    CLayer();

    // The value is checked as a script reference ("layer_script_begin" /
    // "layer_script_end"); an object value gives the layer its collector proxy.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetEffect(const RValue* value);

    // The layer's record of a saved game (layer_saved.cpp): its fields, then its background,
    // tilemap, sprite and tile elements, each kind after its count.
    void Serialise(IBuffer* buffer) const;
    static void SaveBackgroundElement(const CLayerBackgroundData& background, IBuffer* buffer);

    int32_t m_id = -1;
    int32_t m_depth = 0; // lower is nearer the viewer
    float m_xoffset = 0.0f;
    float m_yoffset = 0.0f;
    float m_hspeed = 0.0f; // added to the offset once per step
    float m_vspeed = 0.0f;
    bool m_visible = true;
    bool m_deleting = false; // being destroyed: a second destroy does nothing
    bool m_dynamic = false;  // made by the engine for instances of a depth
    char* m_pName = nullptr; // see the invariant on names
    RValue m_beginScript;    // real -1: none
    RValue m_endScript;
    bool m_effectEnabled = true;
    bool m_effectToBeEnabled = true;
    RValue m_effect; // undefined: none
    std::unique_ptr<LayerEffectSettings> m_pEffectSettings;
    int32_t m_shaderID = -1;
    SLayerElementList m_elements;
    CLayer* m_pNext = nullptr; // in the room's list, or in the pool
    CLayer* m_pPrev = nullptr;
    Layer_GCProxy* m_pProxy = nullptr;

  private:
    void StoreValue(RValue* field, const RValue* value);
};

// Keeps a layer's script and effect values alive for the collector (object kind 7).
// Made at most once per layer, pinned while the layer holds it.
class Layer_GCProxy : public KVObjectBase
{
  public:
    explicit Layer_GCProxy(CLayer* layer);
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;

    CLayer* m_pLayer; // null once the layer let go
};

// The global tilemap mask of the tilemap built-ins and drawing.
extern uint32_t g_TilemapGlobalMask;

// Fills the pools once; every call sets the global tilemap mask to 0x7FFFFFFF.
void Layer_Init();

// A free record of that pool (grown when it runs dry), with its kind's defaults.
CLayer* Layer_TakeLayer();
CLayerBackgroundElement* Layer_TakeBackgroundElement();
CLayerInstanceElement* Layer_TakeInstanceElement();
CLayerOldTilemapElement* Layer_TakeOldTilemapElement();
CLayerSpriteElement* Layer_TakeSpriteElement();
CLayerTilemapElement* Layer_NewTilemapElement();
CLayerParticleElement* Layer_NewParticleElement();
CLayerTileElement* Layer_TakeTileElement();
CLayerSequenceElement* Layer_NewSequenceElement();

// Element list links only: the element goes after `after` (at the front for null), or
// leaves the list.
void LayerElementList_InsertAfter(SLayerElementList* list, CLayerElementBase* after, CLayerElementBase* element);
void LayerElementList_Unlink(SLayerElementList* list, CLayerElementBase* element);

// Releases the layer's name, effect settings and proxy, and puts it back into its pool.
void Layer_ReturnLayer(CLayer* layer);
// Frees what the element owns by kind (background record, old tilemap tiles and blocks,
// tilemap cells outside the image), resets it and puts it back into its pool.
void Layer_ReturnElement(CLayerElementBase* element);

// Blocks for an old tilemap of `tileCount` tiles, appended to the list.
void Layer_MakeTileBlocks(SLayerTileBlockList* blocks, int32_t tileCount);
// Every block of the list back to the block pool, zeroed.
void Layer_ReturnTileBlocks(SLayerTileBlockList* blocks);

// Every field of a tile element but the head (kind, id, name, layer and links).
void Layer_CopyTileFields(CLayerTileElement* to, const CLayerTileElement& from);

// An element owns its name unless the name lies in the image. Stores a copy of the name
// (null stays null) and frees the old one.
void Layer_SetElementName(CLayerElementBase* element, const char* name);
// Frees a name unless it lies inside the data file image.
void Layer_FreeName(char* name);
