// sequence_draw.cpp: drawing a sequence element (Layer_DrawSequenceElement, room_draw.h) from
// its instance's tree of evaluation nodes: graphic tracks as sprite frames, nested sequences
// at their local time, clip masks through the stencil buffer, the instances that instance
// tracks drive, and text tracks as text boxes. The walk keeps the current track path
// (g_TrackPath) as the step built it, so the per-path records of the instance are found by
// the same path. Every matrix replaced here is restored, every path
// element pushed is popped (the scopes do it, also on an early return), and the clip states
// return to what they were after each clip-mask or text track. Each replaced world matrix
// also marks the visible bounds stale, so that sprite culling sees the track's space.
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/room_draw.h"
#include "draw/sprite.h"
#include "draw/text_layout.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/matrix.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/layer.h"
#include "sequence/keyframe.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/track_eval.h"
#include "sequence/track_key.h"
#include "sequence/track_path.h"
#include "value/real_to_integer.h"
#include "vm/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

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

// The comparisons read as "reference against stored value": kCmpGreater passes where the reference
// is above what the stencil buffer holds, and kCmpLessEqual where it is at or below it.
constexpr uint32_t kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kStencilKeep = 1, kStencilZero = 2, kStencilReplace = 3, kStencilIncrement = 7,
                   kStencilDecrement = 8;
// Bits of a node's m_setMask. Sequence_DrawTextTrack reads a text parameter from the node's
// payload only when its bit is set, and otherwise uses a default.
constexpr uint32_t kParamFrameSize = 1u << 20, kParamCharacterSpacing = 1u << 21, kParamLineSpacing = 1u << 22,
                   kParamParagraphSpacing = 1u << 23;

// Counts the mask passes in progress: raised around each of the two passes that draw a mask and
// lowered before the subject is drawn. At 0 a clip mask track is the outermost one, which pushes
// the render states and pops them again.
int32_t g_ClipMaskDepth = 0;

// The states of the text clips: the ones found before the first, and one per clip.
struct STextClips
{
    // Holds meaningful values only while pushed is not empty: DrawClippedText fills it when it
    // opens the first clip and applies it when the last one closes.
    StencilStateSet base;
    std::vector<StencilStateSet> pushed;
};

STextClips& TextClips()
{
    static STextClips clips;
    return clips;
}

// The world matrix replaced for a scope, restored at its end.
class CWorldScope
{
  public:
    // The matrix is read even if the scope never replaces it, since Saved and SetInside need it as
    // the enclosing space.
    CWorldScope() { GR_D3D_GetMatrix(kMatrixWorld, &m_saved); }
    ~CWorldScope()
    {
        // A scope that never called Set skips the restore, so it does not mark the visible bounds
        // stale for nothing.
        if (m_replaced) GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, m_saved);
    }
    // A copy would put the saved matrix back a second time, at the wrong moment, so copying is
    // ruled out.
    CWorldScope(const CWorldScope&) = delete;
    CWorldScope& operator=(const CWorldScope&) = delete;

    const Matrix& Saved() const { return m_saved; }
    void Set(const Matrix& m)
    {
        GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, m);
        m_replaced = true;
    }
    // local x saved: the local space placed inside the saved one.
    void SetInside(const float* local)
    {
        // The product is always taken with the matrix saved at construction, not with the current
        // one, so a second call replaces the first placement instead of adding to it.
        Matrix l, out;
        std::copy(local, local + 16, l.m);
        Matrix_Multiply(&out, l, m_saved);
        Set(out);
    }

  private:
    Matrix m_saved;
    bool m_replaced = false;
};

void SetState(int index, uint32_t value)
{
    g_RenderStateManager.SetRenderState(index, value);
}

// The node the evaluation made for the track: the next one in the list when it belongs to
// the track. Parameter tracks, disabled tracks and tracks already on the path have none, so
// the list is matched by track rather than by position.
TrackEvalNode* TakeNode(TrackEvalNode*& node, const CSequenceBaseTrack* track)
{
    // A mismatch leaves the list where it is. With tracks A, B, C and nodes for A and C only, B
    // gets null and the list still points at C's node when C asks. This relies on nodes being in
    // the same order as the tracks, and on callers asking for each track in turn.
    if (node == nullptr || node->m_track != track) return nullptr;
    TrackEvalNode* mine = node;
    node = node->m_next;
    return mine;
}

uint32_t ColourChannel(float value)
{
    // Written as a negated comparison so that NaN also gives 0. Together with the cap below, the
    // result fits in one byte: -5 gives 0 and 300 gives 255, so a channel cannot spill into its
    // neighbour when TrackColour shifts it.
    if (!(value > 0.0f)) return 0;
    return uint32_t(Real_ToInt32Saturated(double(std::fmin(value, 255.0f))));
}

// The track's colour (blue << 16 | green << 8 | red) and alpha: the node's multiply plus
// add, times the element's blend and alpha.
uint32_t TrackColour(const TrackEvalNode* node, const CLayerSequenceElement* element, float* alpha)
{
    // Example for one channel: multiply 0.5, add 0.25 and an element blend of 200 give (0.5 +
    // 0.25) * 200 = 150. The added part is scaled by the blend too.
    uint32_t colour = 0;
    for (int c = 0; c < 3; c++) {
        const float channel = float((element->m_blend >> (8 * c)) & 0xFF);
        colour |= ColourChannel((node->m_colormultiply[c] + node->m_coloradd[c]) * channel) << (8 * c);
    }
    // Alpha stays a fraction and is clamped to 0..1. NaN fails the comparison below and becomes 0.
    const float a = (node->m_colormultiply[3] + node->m_coloradd[3]) * element->m_alpha;
    *alpha = a > 0.0f ? std::fmin(1.0f, a) : 0.0f;
    return colour;
}

template <class K> Keyframe<K*>* CurrentKeyframe(CSequenceBaseTrack* track, float head, const CSequence* sequence,
                                                  CKeyFrameStore<K*>** store, int32_t* index)
{
    *store = KeyframeStore_As<K>(track->GetLinkedKeyframeStore());
    // Null here means the track's store does not hold keys of type K. The index is then not
    // written, which is why callers start it at -1 and must check the returned keyframe before
    // using store or index.
    if (*store == nullptr) return nullptr;
    *index = (*store)->FindKeyframeAt(head, sequence->m_length);
    return (*store)->At(*index);
}

// How many sprite frames pass per frame of the playing sequence.
float SpriteRate(const CSprite* sprite, const CSequence* playing)
{
    // Everything in the sequence is timed in its own frames, so rates per second are divided by
    // its playback speed. A sprite at 15 per second in a sequence at 30 advances 15 / 30 = 0.5
    // sprite frames per sequence frame.
    const float outer = playing->m_playbackSpeed;
    if (const CSequence* own = sprite->m_sequence) {
        // Here the sprite's speed is per game frame, so it is first turned into a rate per second:
        // 0.5 at 60 game frames per second inside a sequence at 30 gives 0.5 * 60 / 30 = 1.
        if (own->m_playbackSpeedType != 0) return own->m_playbackSpeed * float(g_GameTimer.GetFPS() / outer);
        return own->m_playbackSpeed / outer;
    }
    // A stored speed of 0 counts as 1, so such a sprite still animates.
    const float speed = sprite->m_playbackSpeed != 0.0f ? sprite->m_playbackSpeed : 1.0f;
    return sprite->m_speedType != 0 ? speed : speed / outer;
}

int32_t SpriteFrame(const CSprite* sprite, const TrackEvalNode* node, const Keyframe<CGraphicTrackKey*>* keyframe,
                    const CKeyFrameStore<CGraphicTrackKey*>* store, int32_t index, float head, float previousHead,
                    const CSequence* sequence)
{
    const int32_t frames = sprite->m_numFrames;
    // Also keeps the modulo at the end away from a frame count of 0.
    if (frames < 2) return 0;
    // An image index set on the node wins over all timing. It is clamped, not wrapped: index 7 of
    // a 4-frame sprite shows frame 3.
    if ((node->m_valueFlags & kNodeImageIndexGiven) != 0)
        return std::clamp(Real_ToInt32Saturated(double(node->m_imageindex)), 0, frames - 1);
    const float start = keyframe->m_frame;
    const float end = start + store->GetKeyframeLength(index, sequence->m_length);
    // The time since the keyframe began, held inside its length: with start 30 and length 60, a
    // head at 100 gives 60 and a head at 10 gives 0.
    const float local = std::fmin(std::fmax(head, start), end) - start;
    const float rate = SpriteRate(sprite, sequence);
    float time = rate * local;
    // When the node carries an image speed, its m_imagePosition takes the place of the time since
    // the keyframe. A negative position is not used, and the plain time stays.
    if ((node->m_valueFlags & kNodeImageSpeedGiven) != 0 && node->m_imagePosition >= 0.0f)
        time = rate * node->m_imagePosition;
    if (CSequence* own = sprite->m_sequence) {
        // The direction comes from how the playing head last moved, since the sprite's own
        // sequence keeps no head here. The finished and wrapped results are required by the call
        // but not read.
        float direction = previousHead > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        CSequence::WrapHeadPosition(own, time, direction, finished, wrapped);
        // Only the first track of the sprite's sequence is looked at. If it is missing or is not a
        // sprite frames track, frame 0 is shown.
        CSequenceBaseTrack* track = own->m_firstTrack;
        if (track == nullptr || track->m_type != TRACK_SPRITE_FRAMES) return 0;
        auto* frameStore = KeyframeStore_As<CSpriteFramesTrackKey>(track->GetLinkedKeyframeStore());
        if (frameStore == nullptr) return 0;
        const Keyframe<CSpriteFramesTrackKey*>* at = frameStore->At(frameStore->FindKeyframeAt(time, own->m_length));
        const CSpriteFramesTrackKey* key = at != nullptr ? at->GetFirstKey() : nullptr;
        // No key at the wrapped time gives -1, which is handed on to the sprite's Draw as it is,
        // unlike the 0 used when the track itself is unusable.
        return key != nullptr ? key->m_imageIndex : -1;
    }
    // The remainder keeps the sign of the time in C++, so a negative time needs the correction
    // below: -1 % 4 is -1, which becomes frame 3.
    const int32_t k = Real_ToInt32Saturated(double(time)) % frames;
    return k < 0 ? k + frames : k;
}

void Sequence_DrawGraphicTrack(const SViewBounds&, CLayer* layer, CLayerSequenceElement* element,
                               TrackEvalNode* node, CSequenceBaseTrack* track, float head, float previousHead,
                               CSequence* sequence)
{
    CKeyFrameStore<CGraphicTrackKey*>* store = nullptr;
    int32_t index = -1;
    const Keyframe<CGraphicTrackKey*>* keyframe = CurrentKeyframe(track, head, sequence, &store, &index);
    const CGraphicTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
    // No keyframe under the head, or a sprite that no longer exists, simply draws nothing for this
    // track.
    if (key == nullptr || !Sprite_Exists(key->m_spriteIndex)) return;
    CSprite* sprite = Sprite_Get(key->m_spriteIndex);
    const int32_t frame = SpriteFrame(sprite, node, keyframe, store, index, head, previousHead, sequence);

    // A nine-slice sprite is stretched to the node's scale instead of being scaled by it.
    float sx = 1.0f, sy = 1.0f;
    // Sequence_DrawTracks has already placed the node's matrix in the world, so the matrix saved
    // here includes the node's scale that the nine-slice branch takes out again.
    CWorldScope world;
    if (sprite->NineSliceEnabled()) {
        const float* m = node->m_matrix;
        // The length of each axis row is its scale, whatever the rotation: a scale of 2 turned by
        // a quarter has the row (0, 2) and still gives 2. The length has no sign, so mirroring
        // stays in the matrix.
        sx = std::hypot(m[0], m[1]);
        sy = std::hypot(m[4], m[5]);
        const auto unit = [](float s) { return s >= 0.999f && s <= 1.001f; };
        if (!unit(sx) || !unit(sy)) {
            // Dividing the two axis rows removes the node's own scale while keeping its rotation,
            // its position and the scale of the enclosing spaces. The stretch is then given to
            // Draw through sx and sy, so it is applied once.
            Matrix w = world.Saved();
            w.m[0] /= sx;
            w.m[1] /= sx;
            w.m[4] /= sy;
            w.m[5] /= sy;
            world.Set(w);
        } else {
            // The matrix was left alone, so the small remaining scale is still in it. Passing it
            // to Draw as well would apply it twice.
            sx = sy = 1.0f;
        }
    }
    float alpha = 1.0f;
    const uint32_t colour = TrackColour(node, element, &alpha);
    // The sprite's origin is passed as the position, enlarged by the same stretch: an origin of 16
    // with sx 2 becomes 32. The angle is 0 because the rotation is already in the world matrix.
    sprite->Draw(float(frame), float(sprite->m_xOrigin) * sx + layer->m_xoffset,
                 float(sprite->m_yOrigin) * sy + layer->m_yoffset, sx, sy, 0.0f, colour, alpha);
}

void Sequence_DrawSequenceTrack(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element,
                                TrackEvalNode* node, CSequenceBaseTrack* track, float head, float previousHead,
                                CSequence* sequence)
{
    CKeyFrameStore<CSequenceTrackKey*>* store = nullptr;
    int32_t index = -1;
    Keyframe<CSequenceTrackKey*>* keyframe = CurrentKeyframe(track, head, sequence, &store, &index);
    CSequenceTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
    CSequence* nested = key != nullptr ? g_SequenceManager.GetSequence(key->m_sequence) : nullptr;
    if (nested == nullptr) return;
    // The path must grow in this order, keyframe, key, nested sequence, because records deeper in
    // the tree are looked up by the whole path. All three stay on it until the nested draw below
    // has returned.
    CTrackPathScope onKeyframe(keyframe), onKey(key), onNested(nested, true);
    if (!onKeyframe.Entered() || !onKey.Entered() || !onNested.Entered()) return;
    const float start = keyframe->m_frame;
    float span = keyframe->m_length;
    // A stretched keyframe ignores its stored length and lasts until the next keyframe, or until
    // the end of the sequence if it is the last. Starting at 10 with the next at 40, it spans 30.
    if (keyframe->m_stretch) {
        const float next = index + 1 < store->m_count ? store->m_keyframes[index + 1]->m_frame : sequence->m_length;
        span = next - start;
    }
    // The test uses whole frames and an open end: with start 10 and span 5, a head at 14.6 still
    // draws and 15 does not.
    const float whole = std::trunc(head);
    if (!(start <= whole && whole < start + span)) return;
    // Local time is held at the start of the last frame. With start 10 and span 5 that is 14, so a
    // head at 14.6 gives 4, not 4.6.
    const float last = start + span - 1.0f;
    const auto local = [&](float x) { return std::fmin(std::fmax(x, start), last) - start; };
    // Nested frames per outer frame: a nested sequence at 60 inside one at 30 runs at rate 2. When
    // the outer speed is 0 the rate stays 1, which avoids the division.
    float rate = 1.0f;
    if (sequence->m_playbackSpeed != 0.0f)
        rate = sequence->m_playbackSpeedType == 0 ? nested->m_playbackSpeed / sequence->m_playbackSpeed
                                                  : nested->m_playbackSpeed;
    if ((node->m_valueFlags & kNodeImageSpeedGiven) != 0) rate *= node->m_imagespeed;
    float localHead = local(head) * rate;
    const float localPrevious = local(previousHead) * rate;
    // Taken from the outer heads before wrapping, as wrapping can move the local head to either
    // end.
    float direction = head < previousHead ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    CSequence::WrapHeadPosition(nested, localHead, direction, finished, wrapped);
    // With nested set, Sequence_Draw replaces no matrix, so no scope marks the bounds stale and it
    // is done by hand.
    GR_D3D_InvalidateVisibleBounds();
    // The nodes of the nested sequence's tracks hang below this track's node, so the walk goes on
    // from its first child.
    Sequence_Draw(rect, layer, element, node->m_firstChild, localHead, localPrevious, nested, true);
}

// The driven instances draw at their own room positions; a draw event may end the sequence
// instance, which ends the walk.
void Sequence_DrawInstanceTrack(const SViewBounds&, CLayer*, CLayerSequenceElement* element, TrackEvalNode*,
                                CSequenceBaseTrack* track, float head, float, CSequence* sequence)
{
    CKeyFrameStore<CInstanceTrackKey*>* store = nullptr;
    int32_t index = -1;
    Keyframe<CInstanceTrackKey*>* keyframe = CurrentKeyframe(track, head, sequence, &store, &index);
    if (keyframe == nullptr) return;
    CTrackPathScope onKeyframe(keyframe);
    // The id is kept beside the pointer because the pointer alone cannot tell whether the sequence
    // instance still exists after a draw event.
    const int32_t instanceId = element->m_instanceIndex;
    const CSequenceInstance* instance = g_SequenceManager.GetInstance(instanceId);
    if (instance == nullptr) return;
    CWorldScope world;
    // Only the diagonal (elements 0, 5, 10 and 15) is set to 1. Without this matrix the element's
    // and track's placement would be added to the instances' room positions.
    Matrix identity = {};
    for (int i = 0; i < 16; i += 5)
        identity.m[i] = 1.0f;
    world.Set(identity);
    auto* channels = keyframe->m_channels;
    // The channels are a table with unused slots, so the loop runs over its capacity and skips the
    // gaps.
    for (int c = 0; c < channels->Capacity(); ++c) {
        if (!channels->IsUsed(c)) continue;
        CTrackPathScope onKey(channels->Slot(c).value);
        // The lookup works only while the key is on the path. That scope ends with each pass of
        // the loop, so the next key starts from the keyframe's path again.
        const SSequenceDrivenInstance* record = instance->m_drivenInstances.Find(g_TrackPath);
        CInstance* driven = record != nullptr && record->instanceId >= 0 ? Instance_Find(record->instanceId) : nullptr;
        if (driven == nullptr || (driven->m_instanceFlags & INSTF_DRAWN_BY_SEQUENCE) == 0 ||
            !Instance_IsDrawable(driven))
            continue;
        Instance_DefaultDraw(driven);
        // Must run directly after the draw event and before the next lookup in
        // instance->m_drivenInstances, which may belong to a removed sequence instance by then.
        if (g_SequenceManager.GetInstance(instanceId) != instance) return;
    }
}

// The sub-tracks of a mask or subject track, under the path of that track.
void DrawClipPart(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node,
                  CSequenceBaseTrack* track, float head, float previousHead, CSequence* sequence)
{
    // A clip mask track may lack a mask or a subject, and that pass then draws nothing. A missing
    // node has the same effect, since no sub-track finds a node in an empty list.
    if (track == nullptr) return;
    CTrackPathScope onPath(track, true);
    if (!onPath.Entered()) return;
    Sequence_DrawTracks(rect, layer, element, node != nullptr ? node->m_firstChild : nullptr, head, previousHead,
                        track->m_firstChild, sequence);
}

// Draws nothing but the stencil: alpha above 0 passes, colour and depth untouched.
void SetMaskWriteStates()
{
    SetState(kRsColourWriteEnable, 0);
    SetState(kRsZWriteEnable, 0);
    // The alpha test makes the mask follow the picture's shape. Without it fully transparent
    // pixels would also write the stencil, and a sprite would mask with its whole rectangle.
    SetState(kRsAlphaTestEnable, 1);
    SetState(kRsAlphaRef, 0);
    SetState(kRsAlphaFunc, kCmpGreater);
}

void Sequence_DrawClipMaskTrack(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element,
                                TrackEvalNode* node, CSequenceBaseTrack* track, float head, float previousHead,
                                CSequence* sequence)
{
    // Three passes follow: mask up, subject, mask down. At depth 0, over a stencil buffer at 0,
    // mask pixels go from 0 to 1, the subject draws where the value is 1, and the second mask pass
    // takes them back to 0.
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* next = node->m_firstChild;
    for (CSequenceBaseTrack* t = track->m_firstChild; t != nullptr; t = t->m_next) {
        if (t->IsParameterTrack()) continue;
        // A node is taken for every track that is not a parameter track, even one that is not
        // used, to keep the list in step. The first mask and the first subject win; later ones are
        // ignored.
        TrackEvalNode* mine = TakeNode(next, t);
        if (t->m_type == TRACK_CLIPMASK_MASK && mask == nullptr) {
            mask = t;
            maskNode = mine;
        } else if (t->m_type == TRACK_CLIPMASK_SUBJECT && subject == nullptr) {
            subject = t;
            subjectNode = mine;
        }
    }
    RenderStateManager& s = g_RenderStateManager;
    // Vertices still buffered belong to earlier drawing and must go out under the old states. The
    // later flushes do the same between passes.
    VertexBuilder_Flush();
    if (g_ClipMaskDepth == 0) s.PushStates();

    // The mask's pixels step their stencil value up by one.
    SetMaskWriteStates();
    SetState(kRsStencilEnable, 1);
    // Equality also makes overlapping mask sprites count once: the first raises a pixel from 0 to
    // 1, and the next finds 1 instead of 0 and leaves it.
    SetState(kRsStencilFunc, kCmpEqual);
    SetState(kRsStencilRef, uint32_t(g_ClipMaskDepth));
    SetState(kRsStencilPass, kStencilIncrement);
    g_ClipMaskDepth++;
    DrawClipPart(rect, layer, element, maskNode, mask, head, previousHead, sequence);
    VertexBuilder_Flush();
    g_ClipMaskDepth--;
    // The outermost mask gets its colour, depth and alpha states back from the pushed set, so that
    // the subject is visible. Inside another mask's pass they stay off, as everything there may
    // write only the stencil.
    if (g_ClipMaskDepth == 0)
        for (const int state : {kRsColourWriteEnable, kRsZWriteEnable, kRsAlphaTestEnable, kRsAlphaRef, kRsAlphaFunc})
            SetState(state, s.PeekPrevState(state));

    // The subject shows where the mask stepped up.
    SetState(kRsStencilRef, uint32_t(g_ClipMaskDepth + 1));
    SetState(kRsStencilPass, kStencilKeep);
    DrawClipPart(rect, layer, element, subjectNode, subject, head, previousHead, sequence);
    VertexBuilder_Flush();

    // The mask again steps its pixels back down.
    SetState(kRsStencilPass, kStencilDecrement);
    // The reference is still the subject's, so just the pixels that were stepped up match, and
    // each is lowered once even where mask sprites overlap.
    SetMaskWriteStates();
    g_ClipMaskDepth++;
    DrawClipPart(rect, layer, element, maskNode, mask, head, previousHead, sequence);
    VertexBuilder_Flush();
    g_ClipMaskDepth--;
    if (g_ClipMaskDepth == 0) s.PopStates(false);
}

// White over (0, 0)-(width + 1, height + 1) of the track's space, drawn at once.
void DrawFrameQuad(int32_t width, int32_t height)
{
    auto* v = static_cast<SVertexPlain*>(
        VertexBuilder_AllocVertices(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), 16, 4));
    // Without vertices there is no quad, and the stencil stays as it was.
    if (v == nullptr) return;
    // A frame of 100 by 50 covers up to (101, 51).
    const float r = float(width) + 1.0f, b = float(height) + 1.0f, z = GR_D3D_GetDepth();
    v[0] = {0.0f, 0.0f, z, 0xFFFFFFFFu};
    v[1] = {r, 0.0f, z, 0xFFFFFFFFu};
    v[2] = {0.0f, b, z, 0xFFFFFFFFu};
    v[3] = {r, b, z, 0xFFFFFFFFu};
    // Callers change the stencil states right after this, so the quad must not wait in the buffer.
    VertexBuilder_Flush();
}

// Sets the alpha test for the frame quads when the states before the clips had none.
void ApplyQuadAlpha(const StencilStateSet& base)
{
    if (base.alphaTest != 0) return;
    SetState(kRsAlphaTestEnable, 1);
    SetState(kRsAlphaRef, 0);
    SetState(kRsAlphaFunc, kCmpGreater);
}

// The lines drawn only inside the frame: the frame's pixels take a stencil value, the
// text draws where it is found, and the frame is cleared again.
void DrawClippedText(const TStringList& lines, int32_t width, int32_t height, float letterSpacing)
{
    STextClips& clips = TextClips();
    VertexBuilder_Flush();
    // The states are recorded before the stencil is turned on, so applying the base at the end
    // also switches it back to what it was.
    if (clips.pushed.empty()) {
        clips.base = StencilStateSet::Current();
        SetState(kRsStencilEnable, 1);
    }
    const uint32_t active = uint32_t(clips.pushed.size()) + 1;
    StencilStateSet clip;
    // For the first clip the reference is 1: it is above a stored 0, so the frame's pixels are
    // replaced by 1. Fields not set here keep their marker, so Apply leaves those states alone.
    clip.stencilRef = active;
    clip.stencilFunc = kCmpGreater;
    clip.stencilPass = kStencilReplace;
    clip.colourWrite = 0;
    clip.zWrite = 0;
    clips.pushed.push_back(clip);
    clip.Apply();
    ApplyQuadAlpha(clips.base);
    DrawFrameQuad(width, height);

    const bool only = active == 1;
    SetState(kRsStencilPass, kStencilIncrement);
    // With reference 1, a stored 1 or more passes, so overlapping glyphs still draw on a pixel
    // that an earlier glyph has already raised to 2.
    SetState(kRsStencilFunc, only ? kCmpLessEqual : kCmpEqual);
    SetState(kRsColourWriteEnable, only ? clips.base.colourWrite : 0);
    SetState(kRsZWriteEnable, only ? clips.base.zWrite : 0);
    // Undoes ApplyQuadAlpha for the text. If the alpha test was already on, that function changed
    // nothing and there is nothing to undo.
    if (clips.base.alphaTest == 0) {
        SetState(kRsAlphaTestEnable, 0);
        SetState(kRsAlphaRef, clips.base.alphaRef);
        SetState(kRsAlphaFunc, clips.base.alphaFunc);
    }
    GR_Text_DrawLayout(0.0f, 0.0f, &lines, letterSpacing);
    VertexBuilder_Flush();

    ApplyQuadAlpha(clips.base);
    SetState(kRsStencilPass, kStencilZero);
    SetState(kRsStencilFunc, kCmpEqual);
    SetState(kRsColourWriteEnable, 0);
    SetState(kRsZWriteEnable, 0);
    DrawFrameQuad(width, height);

    // The clip must leave the list before the check: an empty list then means that the outermost
    // clip has closed and the recorded base applies.
    clips.pushed.pop_back();
    if (clips.pushed.empty())
        clips.base.Apply();
    else
        clips.pushed.back().Apply();
}

void Sequence_DrawTextTrack(const SViewBounds&, CLayer*, CLayerSequenceElement* element, TrackEvalNode* node,
                            CSequenceBaseTrack* track, float head, float, CSequence* sequence)
{
    CKeyFrameStore<CTextTrackKey*>* store = nullptr;
    int32_t index = -1;
    const Keyframe<CTextTrackKey*>* keyframe = CurrentKeyframe(track, head, sequence, &store, &index);
    const CTextTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
    if (key == nullptr || key->m_text == nullptr) return;
    // Text layout and drawing use the global font, colour and alpha, so the current ones are kept
    // here and put back at the end. The returns above come before any change and need no restore.
    const int32_t savedFont = GR_Text_GetFont();
    const uint32_t savedColour = g_DrawColour;
    const float savedAlpha = GR_Draw_GetAlpha();
    float alpha = 1.0f;
    GR_Text_SetFont(key->m_fontIndex);
    GR_Draw_SetColour(TrackColour(node, element, &alpha));
    GR_Draw_SetAlpha(alpha);

    const uint32_t set = node->m_setMask;
    const auto& text = node->m_payload.text;
    // -1 stands for no frame size and is passed to the layout unless the node sets one.
    int32_t width = -1, height = -1;
    if ((set & kParamFrameSize) != 0) {
        width = Real_ToInt32Saturated(double(text.frameSizeX));
        height = Real_ToInt32Saturated(double(text.frameSizeY));
    }
    const float letterSpacing = (set & kParamCharacterSpacing) != 0 ? text.characterSpacing : 0.0f;
    const float lineSpacing = (set & kParamLineSpacing) != 0 ? text.lineSpacing : 0.0f;
    const float paragraphSpacing = (set & kParamParagraphSpacing) != 0 ? text.paragraphSpacing : 0.0f;
    {
        CSectionScope section(kSectionTextColour, "Text");
        GR_Text_SelectFont();
        // One list shared by all text tracks and kept between calls, so it is emptied after each
        // use.
        static TStringList lines;
        float textWidth = 0.0f, textHeight = 0.0f;
        GR_Text_Layout(key->m_text, &lines, width, height, key->m_alignment, key->m_wrap, letterSpacing, lineSpacing,
                       paragraphSpacing, &textWidth, &textHeight);
        // Only wrapped text is clipped, and only when it exceeds the frame by more than 2: for a
        // width of 100, a text 102 wide draws directly and one 103 wide is clipped. This spares
        // the stencil passes for text that fits.
        if (key->m_wrap && (textWidth > float(width) + 2.0f || textHeight > float(height) + 2.0f))
            DrawClippedText(lines, width, height, letterSpacing);
        else
            GR_Text_DrawLayout(0.0f, 0.0f, &lines, letterSpacing);
        lines.lines.clear();
    }
    GR_Text_SetFont(savedFont);
    GR_Draw_SetColour(savedColour);
    GR_Draw_SetAlpha(savedAlpha);
}

void StencilStateSet::Apply() const
{
    // Buffered vertices were meant for the old states, so they are drawn before any state changes.
    VertexBuilder_Flush();
    // This array and the next are matched by position. A state added or moved in one must be
    // changed the same way in the other, along with the loop's count.
    const uint32_t values[] = {stencilRef, stencilEnable, stencilFunc, stencilPass, colourWrite,
                               zWrite,     alphaTest,     alphaRef,    alphaFunc};
    const int states[] = {kRsStencilRef,        kRsStencilEnable, kRsStencilFunc,
                          kRsStencilPass,       kRsColourWriteEnable, kRsZWriteEnable,
                          kRsAlphaTestEnable,   kRsAlphaRef,      kRsAlphaFunc};
    for (int i = 0; i < 9; i++)
        if (values[i] != kKeep) SetState(states[i], values[i]);
}

StencilStateSet StencilStateSet::Current()
{
    const RenderStateManager& s = g_RenderStateManager;
    // All nine fields are filled, so applying the result later restores every one of these states.
    StencilStateSet set;
    set.stencilRef = s.GetRenderState(kRsStencilRef);
    set.stencilEnable = s.GetRenderState(kRsStencilEnable);
    set.stencilFunc = s.GetRenderState(kRsStencilFunc);
    set.stencilPass = s.GetRenderState(kRsStencilPass);
    set.colourWrite = s.GetRenderState(kRsColourWriteEnable);
    set.zWrite = s.GetRenderState(kRsZWriteEnable);
    set.alphaTest = s.GetRenderState(kRsAlphaTestEnable);
    set.alphaRef = s.GetRenderState(kRsAlphaRef);
    set.alphaFunc = s.GetRenderState(kRsAlphaFunc);
    return set;
}

void Sequence_Draw(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* first,
                   float head, float previousHead, CSequence* sequence, bool nested)
{
    CWorldScope world;
    if (!nested && (sequence->m_xorigin != 0.0f || sequence->m_yorigin != 0.0f)) {
        // Translation sits in elements 12 and 13. With the origin at (50, 20), the sequence's
        // point (50, 20) moves to (0, 0) and so lands on the element's position.
        float origin[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -sequence->m_xorigin, -sequence->m_yorigin, 0, 1};
        world.SetInside(origin);
    }
    Sequence_DrawTracks(rect, layer, element, first, head, previousHead, sequence->m_firstTrack, sequence);
}

void Sequence_DrawTracks(const SViewBounds& rect, CLayer* layer, CLayerSequenceElement* element,
                         TrackEvalNode* first, float head, float previousHead, CSequenceBaseTrack* firstTrack,
                         CSequence* sequence)
{
    TrackEvalNode* next = first;
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->m_next) {
        if (t->IsParameterTrack()) continue;
        // The node is taken before the visibility tests on purpose. If a hidden track left its
        // node in the list, no later sibling would match the front node, and all of them would
        // vanish.
        TrackEvalNode* node = TakeNode(next, t);
        if (node == nullptr || !t->IsVisible() || !t->IsEnabled()) continue;
        // These are reached through the child walk at the end of the loop, after
        // Sequence_DrawClipMaskTrack has drawn them. Drawing them again here would show the mask
        // as an ordinary picture.
        if (t->m_type == TRACK_CLIPMASK_MASK || t->m_type == TRACK_CLIPMASK_SUBJECT) continue;
        CTrackPathScope onPath(t, true);
        if (!onPath.Entered()) continue;
        // Made anew for each track, so a sibling starts from the parent's space and not from the
        // previous track's.
        CWorldScope world;
        world.SetInside(node->m_matrix);
        switch (t->m_type) {
        case TRACK_GRAPHIC:
            Sequence_DrawGraphicTrack(rect, layer, element, node, t, head, previousHead, sequence);
            break;
        case TRACK_SEQUENCE:
            Sequence_DrawSequenceTrack(rect, layer, element, node, t, head, previousHead, sequence);
            break;
        case TRACK_CLIPMASK:
            Sequence_DrawClipMaskTrack(rect, layer, element, node, t, head, previousHead, sequence);
            break;
        case TRACK_INSTANCE:
            Sequence_DrawInstanceTrack(rect, layer, element, node, t, head, previousHead, sequence);
            break;
        case TRACK_TEXT:
            Sequence_DrawTextTrack(rect, layer, element, node, t, head, previousHead, sequence);
            break;
        // Other track types draw nothing themselves, but their matrix and path still apply to
        // their children below.
        default:
            break;
        }
        // Children draw after their parent and while its matrix and path element are in place, so
        // their own matrices are relative to it.
        if (t->m_firstChild != nullptr)
            Sequence_DrawTracks(rect, layer, element, node->m_firstChild, head, previousHead, t->m_firstChild,
                                sequence);
    }
}

} // namespace

void Layer_DrawSequenceElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* base)
{
    auto* element = static_cast<CLayerSequenceElement*>(base);
    const CSequenceInstance* instance = g_SequenceManager.GetInstance(element->m_instanceIndex);
    // Without evaluated nodes there is nothing to walk, because each track needs its node to be
    // drawn.
    if (instance == nullptr || instance->m_activeTracks == nullptr) return;
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence);
    if (sequence == nullptr) return;
    CWorldScope world;
    // An element at (0, 0) without rotation or scale would only multiply by the identity, so the
    // world matrix is left alone.
    if (element->m_x != 0.0f || element->m_y != 0.0f || element->m_angle != 0.0f || element->m_scaleX != 1.0f ||
        element->m_scaleY != 1.0f) {
        Matrix scale = {}, rotation, scaled, placed;
        scale.m[0] = element->m_scaleX;
        scale.m[5] = element->m_scaleY;
        scale.m[10] = 1.0f;
        scale.m[15] = 1.0f;
        Matrix_RotationZ(&rotation, element->m_angle);
        // Scale comes first, then rotation, then position. With scale 2 a point 10 from the origin
        // moves to 20, is turned, and is then shifted by the element's position, which is itself
        // neither scaled nor turned.
        Matrix_Multiply(&scaled, scale, rotation);
        // Scale and rotation leave the translation at 0, so adding the position here equals
        // multiplying by a translation matrix afterwards.
        scaled.m[12] += element->m_x;
        scaled.m[13] += element->m_y;
        Matrix_Multiply(&placed, scaled, world.Saved());
        world.Set(placed);
    }
    // The sequence is the first element of the track path, and must be on it before the walk
    // starts so that paths match the recorded ones.
    CTrackPathScope onPath(sequence);
    Sequence_Draw(rect, layer, element, instance->m_activeTracks, instance->m_headPosition,
                  instance->m_previousHeadPosition, sequence, false);
}
