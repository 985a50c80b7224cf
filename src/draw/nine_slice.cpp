// nine_slice.cpp: see nine_slice.h.
#include "draw/nine_slice.h"

CNineSliceData::CNineSliceData() : KVObjectBase(0, VALUE_UNSET)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_NINESLICE;
}

void CNineSliceData::Free(bool)
{
    FreeProperties(false);
    delete this;
}

void CNineSliceData::Draw(float, float, float, float, float, uint32_t, float, int32_t, CSprite*, bool)
{
}
