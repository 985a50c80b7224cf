// skeleton_sprite.h: what drawing needs of skeleton sprites: their skeleton data, its atlas
// pages, the instance on whose behalf one is drawn, and drawing it. The skeleton module
// reads, poses and draws skeletons (turning a frame into animation time on the way); until
// it exists no sprite has skeleton data, so skeleton sprites have no pages and draw nothing.
#pragma once

#include <cstdint>

class CInstance;

class CSkeletonSprite
{
  public:
    void Draw(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
              float alpha);
};

// The instance a skeleton sprite is drawn for, set around that one draw; null otherwise.
extern CInstance* g_SkeletonContextInstance;

// Sets g_SkeletonContextInstance for one scope and restores it on every way out.
class CSkeletonContextScope
{
  public:
    explicit CSkeletonContextScope(CInstance* instance) : m_saved(g_SkeletonContextInstance)
    {
        g_SkeletonContextInstance = instance;
    }
    ~CSkeletonContextScope() { g_SkeletonContextInstance = m_saved; }
    CSkeletonContextScope(const CSkeletonContextScope&) = delete;
    CSkeletonContextScope& operator=(const CSkeletonContextScope&) = delete;

  private:
    CInstance* m_saved;
};

// Atlas pages of a skeleton sprite: their count (0 for other sprites) and texture ids.
int Sprite_GetAtlasPageCount(int sprite);
int Sprite_GetAtlasPageTexture(int sprite, int page);
