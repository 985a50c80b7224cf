// filter_host.h: FilterHost (object kind 21, class "FilterHost"), the host of a layer
// filter: a post-process pass through one of the game's shaders. The room renderer calls
// its "layer_begin" before a layer and "layer_end" after it. Working on its own layer only,
// the filter draws the layer into a temporary surface and that surface through the shader
// onto the target; otherwise it draws everything in the target so far through the shader
// into a temporary surface and copies that back.
// Invariant: a layer surface (-1 when none) exists only between the layer_begin and the
// layer_end of one draw; while it does, the target and GPU states layer_begin pushed are
// on their stacks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/matrix.h"
#include "value/object.h"

struct EffectInfo;
struct Shader;

class FilterHost : public KVObjectBase
{
  public:
    FilterHost(Shader* shader, EffectInfo* info);
    void Free(bool keepSmallMap) override;

    // The seven methods' work.
    void Step();
    void RoomEnd();
    void Forget(); // "cleanup" and "@@Dispose@@": the layer surface is forgotten, not freed
    void LayerBegin();
    void LayerEnd();
    // After a runtime error between LayerBegin and LayerEnd.
    void Abandon() noexcept;

    int32_t LayerSurface() const { return m_layerSurface; }
    int64_t Elapsed() const { return m_elapsed; }

  private:
    bool SingleLayer();
    void ApplyLayerCamera();
    void CloseLayerTarget();
    void SetBuiltinUniforms(int32_t width, int32_t height, bool single, float camX, float camY);
    void SetParameterUniforms();
    void BindSampler(size_t parameter, int32_t spriteIndex);

    Shader* m_shader;
    EffectInfo* m_info;          // owned by the definitions map
    int32_t m_layerSurface = -1; // see the invariant
    bool m_statesPushed = false; // LayerBegin's GPU states are on the stack
    int64_t m_startTime = -1;    // microseconds at the first "step"
    int64_t m_elapsed = 0;       // microseconds from the first "step" to the latest
    int32_t m_vTime, m_pTime, m_surfaceDimensions, m_surfaceTexelSize, m_camOffset, m_preMultiplyAlpha;
    std::vector<int32_t> m_parameterHandles; // samplers: the stage; others: the uniform
    std::vector<int32_t> m_dimensionHandles; // samplers: "<name>Dimensions", else -1
    std::vector<int32_t> m_texelSizeHandles; // samplers: "<name>TexelSize", else -1
    Matrix m_savedWorld, m_savedView, m_layerProjection;
    std::vector<float> m_floats; // scratch: an array parameter's values, kept between frames
    std::vector<int32_t> m_ints;
};
