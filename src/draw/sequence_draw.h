// sequence_draw.h: drawing a sequence element from its instance's tree of evaluation nodes:
// graphic tracks as sprite frames, nested sequences at their local time, clip masks through
// the stencil buffer, the instances that instance tracks drive, and text tracks as text
// boxes. The walk keeps the current track path (g_TrackPath) as the step built it, so the
// per-path records of the instance are found by the same path.
#pragma once

#include <cstdint>

class CLayer;
class CLayerSequenceElement;
class CSequence;
class CSequenceBaseTrack;
class TrackEvalNode;
struct SViewBounds;

// Nine render-state values, 0xCAFEBABE leaving a state as it is.
struct StencilStateSet
{
    static constexpr uint32_t kKeep = 0xCAFEBABE;
    uint32_t stencilRef = kKeep, stencilEnable = kKeep, stencilFunc = kKeep, stencilPass = kKeep;
    uint32_t colourWrite = kKeep, zWrite = kKeep, alphaTest = kKeep, alphaRef = kKeep, alphaFunc = kKeep;

    void Apply() const;
    // The nine states as the render-state manager holds them now.
    static StencilStateSet Current();
};

// A nested sequence keeps the element's placement of its parent: only the outermost one
// moves its origin to the element's position.
void Sequence_Draw(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* first,
                   float head, float previousHead, CSequence* sequence, bool nested);
// The track list with the node list the evaluation made for it, each node under its track.
void Sequence_DrawTracks(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element,
                         TrackEvalNode* first, float head, float previousHead, CSequenceBaseTrack* firstTrack,
                         CSequence* sequence);
