// skeleton_builtins.cpp: the skeleton built-ins of the graphics group: animations, skins and
// attachments, bones and slots, bounds and hit tests of the calling instance's skeleton, the
// name lists of skeleton sprites, and the skeleton drawing built-ins.
// The instance built-ins raise when self is no instance, and only set their default result
// when the instance has no skeleton state (its sprite is no skeleton sprite). Handlers read
// fixed argument positions through CFixedArgs, so a short call reads undefined.
#include "skeleton/skeleton_builtins.h"

#include "draw/draw_builtins.h"
#include "draw/sprite.h"
#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "ds/ds_pool.h"
#include "gfx/texture_builtins.h"
#include "platform/console.h"
#include "room/instance.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_skin.h"
#include "skeleton/skeleton_sprite.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Self's skeleton state: raises when self is no instance; null when it has none.
CSkeletonInstance* SelfState(CInstance* self)
{
    // Must come before the next line, which dereferences self.
    Function_CheckInstanceContext(self);
    return self->GetSkeletonAnimation();
}

// Frees what result held before overwriting it, so value must not be result itself.
void SetResult(RValue& result, const RValue& value)
{
    RValue_Free(&result);
    result = value;
}

void SetString(RValue& result, const std::string& text)
{
    RValue_SetString(&result, text.c_str());
}

// The state's answer when it has one, else the default; the default is set first.
template <class F> void WithState(RValue& result, CInstance* self, double fallback, F answer)
{
    // Handlers that go through here assign result.real directly in their answer, which works
    // because the result is already a real by then. One that returns another type has to use
    // SetResult or SetString instead.
    SetResult(result, RValue_MakeReal(fallback));
    if (CSkeletonInstance* state = SelfState(self)) answer(state);
}

// The list of a list argument, raising "Data structure with index does not exist." when none.
CDS_List* ListArgument(RValue* args, int32_t index)
{
    return DsArg_List(args, index);
}

// Frames of a track in the game's rate, as a whole number (skeleton_animation_*_position).
int32_t TrackFrames(const CSkeletonInstance* state, int32_t track)
{
    // This count is the divisor or the frame range of the two position built-ins, and both of them
    // treat 0 as a track without frames.
    const float frames = state->GetAnimationFrames(track, nullptr);
    // Converting a float outside the int32_t range is undefined in C++, so 2^31 and above become
    // INT32_MAX. Zero, negative and NaN counts fail the second test and become 0; 12.9 becomes 12.
    return frames >= 2147483648.0f ? INT32_MAX : (frames > 0.0f ? int32_t(frames) : 0);
}

// Used when an animation could not be set: the instance's image index and the state's track 0 go
// back to frame 0 together, so that the two agree.
void ResetFrame(CInstance* self, CSkeletonInstance* state)
{
    self->m_imageIndex = 0.0f;
    state->SetFramePosition(0, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Animations

void F_SkeletonAnimationSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    SetResult(result, RValue_MakeReal(0));
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    const char* name = KVGetString(args, 0);
    // A call with the name alone loops. The test is on argc because a missing argument would
    // otherwise be read as undefined.
    const bool loop = argc < 2 || KVGetBool(args, 1);
    // Set before the animation is, so a script gets 1 even when SetAnimation returns false; 0
    // means only that the instance has no skeleton state.
    result.real = 1;
    if (!state->SetAnimation(name, loop, self)) ResetFrame(self, state);
}

void F_SkeletonAnimationSetExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<3> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const char* name = KVGetString(args, 0);
        const int32_t track = KVGetInt32(args, 1);
        const bool loop = argc < 3 || KVGetBool(args, 2);
        result.real = 1;
        // ResetFrame rewinds track 0 and the image index, so a failure on another track must leave
        // them alone.
        if (!state->SetAnimationExt(name, track, loop, self) && track == 0) ResetFrame(self, state);
    });
}

void F_SkeletonAnimationGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    SetString(result, "");
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    // Two built-ins share this handler: skeleton_animation_get passes no argument and means track
    // 0, while skeleton_animation_get_ext names its track.
    const int32_t track = argc == 1 ? KVGetInt32(a.Get(), 0) : 0;
    SetString(result, state->GetAnimationName(track));
}

void F_SkeletonAnimationMix(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<3> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        state->SetMix(KVGetString(args, 0), KVGetString(args, 1), KVGetFloat(args, 2));
        result.real = 1;
    });
}

void F_SkeletonAnimationClear(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    // The result stays 0 with or without skeleton state, so a script cannot tell the two apart
    // from it.
    WithState(result, self, 0, [&](CSkeletonInstance* state) { state->ClearTrack(KVGetInt32(a.Get(), 0)); });
}

void F_SkeletonAnimationGetDuration(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, 0, [&](CSkeletonInstance* state) {
        // Looked up by animation name, not by track, so the animation asked about is independent
        // of what a track is playing.
        result.real = state->GetAnimationDuration(KVGetString(a.Get(), 0));
    });
}

void F_SkeletonAnimationGetFrames(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, 0, [&](CSkeletonInstance* state) {
        result.real = state->GetAnimationFrameCount(KVGetString(a.Get(), 0));
    });
}

void F_SkeletonAnimationGetFrame(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        // -1 for an instance without skeleton state keeps that case apart from frame 0.
        result.real = state->GetFramePosition(KVGetInt32(a.Get(), 0));
    });
}

void F_SkeletonAnimationSetFrame(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, 0, [&](CSkeletonInstance* state) {
        state->SetFramePosition(KVGetInt32(args, 0), KVGetFloat(args, 1));
    });
}

void F_SkeletonAnimationGetPosition(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const int32_t track = KVGetInt32(a.Get(), 0);
        const int32_t frames = TrackFrames(state, track);
        // Leaves the default -1 in place and keeps the next line from dividing by zero.
        if (frames == 0) return;
        // A whole frame over a whole frame count. At frame 5.7 of 20 the position is 5 / 20 =
        // 0.25; the last frame, 19, gives 0.95, so 1 needs a frame position at or past the count.
        const double position = std::trunc(double(state->GetFramePosition(track))) / frames;
        result.real = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
    });
}

void F_SkeletonAnimationSetPosition(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, 0, [&](CSkeletonInstance* state) {
        const int32_t track = KVGetInt32(args, 0);
        double position = KVGetReal(args, 1);
        // Keeps only the fraction, so positions wrap: 1.25 becomes 0.25 and 1.0 becomes 0.
        // Together with the next line, -0.25 becomes 0.75. An infinite position turns into NaN
        // here.
        if (!std::isnan(position)) position -= std::trunc(position);
        if (position < 0.0) position += 1.0;
        const int32_t frames = TrackFrames(state, track);
        if (frames == 0) return;
        const double at = double(frames) * position;
        // Cuts to a whole frame from 0 to frames - 1. With 20 frames, 0.25 gives 5, and 0.999
        // gives 19.98 and so 19. The upper bound also catches a tiny negative position that
        // rounded to exactly 1.0 when 1 was added. NaN fails both comparisons and lands on frame
        // 0.
        const int32_t frame = at >= double(frames - 1) ? frames - 1 : (at > 0.0 ? int32_t(at) : 0);
        state->SetFramePosition(track, float(frame));
    });
}

void F_SkeletonAnimationIsFinished(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    // WithState can only set a real as the default, so the boolean built-ins set theirs by hand
    // and replace it once there is a state to ask.
    SetResult(result, RValue_MakeBool(false));
    if (CSkeletonInstance* state = SelfState(self))
        SetResult(result, RValue_MakeBool(state->IsAnimationFinished(KVGetInt32(a.Get(), 0))));
}

void F_SkeletonAnimationIsLooping(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    SetResult(result, RValue_MakeBool(false));
    if (CSkeletonInstance* state = SelfState(self))
        SetResult(result, RValue_MakeBool(state->IsAnimationLooping(KVGetInt32(a.Get(), 0))));
}

void F_SkeletonAnimationGetEventFrames(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    // The default is an array holding only -1, not a bare number, so a script can index the result
    // in every case. It stands when there is no skeleton state or GetEventFrames returns false.
    const double none = -1.0;
    Array_CreateReals(&result, 1, &none);
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    std::vector<float> frames;
    if (!state->GetEventFrames(KVGetString(args, 0), KVGetString(args, 1), &frames)) return;
    // GetEventFrames fills floats and Array_CreateReals takes doubles, so the frames are widened
    // into a second vector first.
    const std::vector<double> reals(frames.begin(), frames.end());
    Array_CreateReals(&result, int(reals.size()), reals.data());
}

// ---------------------------------------------------------------------------------------------
// Skins and attachments

void F_SkeletonSkinSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const RValue& skin = args[0];
        // A skin can be given as an object, such as skeleton_skin_create returns, or by name. The
        // object kind has to be tested before the static_cast, which checks nothing itself; every
        // other value is read as a name.
        if (RValue_Kind(skin) == VALUE_OBJECT && skin.obj != nullptr &&
            skin.obj->m_objectKind == OBJECT_KIND_SKELETON_SKIN)
            state->SetSkin(static_cast<CSkeletonSkin*>(skin.obj));
        else
            state->SetSkinByName(KVGetString(args, 0));
        // Reports that the instance has skeleton state, not that a skin of that name was found.
        result.real = 1;
    });
}

void F_SkeletonSkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    SetString(result, "");
    if (CSkeletonInstance* state = SelfState(self)) SetString(result, state->GetSkinName());
}

void F_SkeletonSkinCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    // Undefined is what the script gets without skeleton state, after a bad argument, or when
    // CreateSkin returns null.
    SetResult(result, RValue_MakeUndefined());
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    const char* name = KVGetString(args, 0);
    // The kind and the pointer are both tested, since the array is dereferenced right after.
    if (RValue_Kind(args[1]) != VALUE_ARRAY || args[1].arr == nullptr) {
        KVError("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", RValue_KindName(args[1]));
        return;
    }
    RefDynamicArrayOfRValue* list = args[1].arr;
    // Holds pointers to the text of the array's own strings, not copies, so the array must stay
    // unchanged until CreateSkin has been called.
    std::vector<const char*> skins;
    for (int32_t i = 0; i < list->m_length; i++) {
        const RValue& element = *list->Element(i);
        // One element of another kind ends the whole call: the names gathered so far are dropped
        // and no skin is created.
        if (RValue_Kind(element) != VALUE_STRING) {
            KVError("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                    RValue_KindName(element));
            return;
        }
        // A string without text is passed as an empty name, so CreateSkin gets no null pointers in
        // the list.
        skins.push_back(element.str != nullptr && element.str->Text() != nullptr ? element.str->Text() : "");
    }
    // An empty array still reaches CreateSkin, with count 0 and a list pointer that may be null.
    if (CSkeletonSkin* skin = state->CreateSkin(name, skins.data(), int32_t(skins.size())))
        SetResult(result, RValue_MakeObject(skin));
}

void F_SkeletonAttachmentSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const char* slot = KVGetString(args, 0);
        // Set before the second argument is looked at, so all three outcomes below return 1:
        // attaching by name, attaching a sprite and emptying the slot.
        result.real = 1;
        // A string names an attachment directly; any other value is read as a sprite index.
        if (RValue_Kind(args[1]) == VALUE_STRING) {
            state->SetAttachment(slot, KVGetString(args, 1));
            return;
        }
        const CSprite* sprite = Sprite_Get(KVGetInt32(args, 1));
        // An index that belongs to no sprite, such as -1, is how a script empties the slot.
        if (sprite == nullptr) {
            state->SetAttachment(slot, nullptr);
            return;
        }
        const char* name = sprite->m_name != nullptr ? sprite->m_name : "";
        // The sprite is turned into an attachment under its own name only when the slot has none
        // of that name; later calls find it and reuse it. It takes the sprite's frame 0 and
        // origin, scale 1, no rotation, white and full alpha.
        if (state->FindAttachment(slot, name) == nullptr)
            state->CreateAttachmentFromSprite(name, sprite, 0, float(sprite->m_xOrigin), float(sprite->m_yOrigin),
                                              1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        state->SetAttachment(slot, name);
    });
}

void F_SkeletonAttachmentGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    SetString(result, "");
    if (CSkeletonInstance* state = SelfState(self)) SetString(result, state->GetAttachmentName(KVGetString(a.Get(), 0)));
}

// skeleton_attachment_create and its colour form: the colour and alpha are the last two
// arguments of the colour form.
void CreateAttachment(RValue& result, CInstance* self, RValue* args, uint32_t colour, float alpha,
                      bool readColour)
{
    // The lambda captures by reference, so in the colour form it overwrites the colour and alpha
    // parameters of this call before they are used.
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const char* name = KVGetString(args, 0);
        const CSprite* sprite = Sprite_Get(KVGetInt32(args, 1));
        const int32_t frame = KVGetInt32(args, 2);
        const float x = KVGetFloat(args, 3), y = KVGetFloat(args, 4);
        const float xScale = KVGetFloat(args, 5), yScale = KVGetFloat(args, 6), rotation = KVGetFloat(args, 7);
        // The plain form has only eight arguments, so reading positions 8 and 9 for it would run
        // past them.
        if (readColour) {
            colour = KVGetUint32(args, 8);
            alpha = KVGetFloat(args, 9);
        }
        // Tested after every argument has been read, so a badly typed argument is dealt with even
        // when the sprite does not exist. A missing sprite or a negative frame gives -1 with no
        // message.
        if (sprite == nullptr || frame < 0) return;
        // Unlike a missing sprite, one of another type is reported on the console; the result is
        // -1 all the same.
        if (sprite->m_type != kSpriteBitmap) {
            g_OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                    sprite->m_name != nullptr ? sprite->m_name : "");
            return;
        }
        if (state->CreateAttachmentFromSprite(name, sprite, frame, x, y, xScale, yScale, rotation, colour, alpha))
            result.real = 1;
    });
}

void F_SkeletonAttachmentCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<8> a(argc, argv);
    CreateAttachment(result, self, a.Get(), 0xFFFFFF, 1.0f, false);
}

void F_SkeletonAttachmentCreateColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<10> a(argc, argv);
    // The colour 0 and alpha 0 are never used: readColour is true, so both are replaced from
    // arguments 8 and 9.
    CreateAttachment(result, self, a.Get(), 0, 0.0f, true);
}

// ---------------------------------------------------------------------------------------------
// Bones and slots

template <bool (CSkeletonInstance::*Bone)(const char*, int32_t)>
void F_SkeletonBone(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    // One body serves four built-ins; the template argument fixes at compile time which member is
    // called. The result is -1 without skeleton state, 0 when the member returns false and 1 when
    // it returns true.
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        result.real = (state->*Bone)(KVGetString(args, 0), KVGetInt32(args, 1)) ? 1 : 0;
    });
}

void F_SkeletonSlotColourSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<3> a(argc, argv);
    RValue* args = a.Get();
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        const char* slot = KVGetString(args, 0);
        // Colour and alpha are set by separate calls on the same slot name, and the 1 that follows
        // does not depend on the slot being found.
        state->SetSlotColour(slot, KVGetUint32(args, 1));
        state->SetSlotAlpha(slot, KVGetFloat(args, 2));
        result.real = 1;
    });
}

void F_SkeletonSlotColourGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, -1,
              [&](CSkeletonInstance* state) { result.real = state->GetSlotColour(KVGetString(a.Get(), 0)); });
}

void F_SkeletonSlotAlphaGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, -1,
              [&](CSkeletonInstance* state) { result.real = state->GetSlotAlpha(KVGetString(a.Get(), 0)); });
}

void F_SkeletonSlotDataInstance(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    SetResult(result, RValue_MakeReal(-1));
    // Returns -1 quietly for a null self, which SelfState would raise on; a self that is not null
    // still goes through that check.
    if (self == nullptr) return;
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        // Called only for the error it raises on a bad list index; ListSlotData takes the index
        // itself, so the returned list is not needed.
        ListArgument(a.Get(), 0);
        state->ListSlotData(KVGetInt32(a.Get(), 0));
        result.real = 1;
    });
}

// ---------------------------------------------------------------------------------------------
// Bounds, hit tests and display

void F_SkeletonCollisionDrawSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    WithState(result, self, -1, [&](CSkeletonInstance* state) {
        state->m_drawCollision = KVGetBool(a.Get(), 0);
        result.real = 1;
    });
}

void F_SkeletonGetMinMax(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    double box[4] = {0, 0, 0, 0};
    // Four zeros are the answer when there is no skeleton state or GetMinMax returns false, so the
    // result can be indexed in every case.
    Array_CreateReals(&result, 4, box);
    CSkeletonInstance* state = SelfState(self);
    float minX, minY, maxX, maxY;
    // The four floats start uninitialised and may be read only after GetMinMax has returned true;
    // the order of the tests ensures that.
    if (state == nullptr || !state->GetMinMax(&minX, &minY, &maxX, &maxY)) return;
    box[0] = minX;
    box[1] = minY;
    box[2] = maxX;
    box[3] = maxY;
    Array_CreateReals(&result, 4, box);
}

void F_SkeletonGetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    WithState(result, self, 0, [&](CSkeletonInstance* state) { result.real = state->GetBoundsCount(); });
}

// [count, name, x0, y0, x1, y1, ...]
void MakeBoundsArray(RValue* out, int32_t count, const std::string& name, const std::vector<float>& points)
{
    auto* array = new RefDynamicArrayOfRValue();
    RValue made = RValue_MakeArray(array);
    // Two leading elements, then one per coordinate: six floats make a length of 8, with points[0]
    // in element 2.
    array->Resize(int32_t(2 + points.size()));
    RValue_SetReal(array->Element(0), count);
    RValue_SetString(array->Element(1), name.c_str());
    for (size_t i = 0; i < points.size(); i++)
        RValue_SetReal(array->Element(int32_t(2 + i)), points[i]);
    // The old value is released only once the new array is complete, and the new array then passes
    // to out.
    RValue_Free(out);
    *out = made;
}

void F_SkeletonGetBounds(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    // The default is [0, ""], the same layout without points, so a script can read the count first
    // whether or not the bounds exist.
    MakeBoundsArray(&result, 0, "", {});
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    // When GetBounds returns false the default array stays, and whatever it left in the three
    // locals is ignored.
    if (state->GetBounds(KVGetInt32(a.Get(), 0), &name, &count, &points)) MakeBoundsArray(&result, count, name, points);
}

void F_SkeletonFindSlot(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<3> a(argc, argv);
    RValue* args = a.Get();
    Array_CreateReals(&result, 0, nullptr); // scripts read the list
    CSkeletonInstance* state = SelfState(self);
    if (state == nullptr) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    CDS_List* list = ListArgument(args, 2);
    // The search belongs to the sprite, not to the state, so it uses the sprite that self has now.
    // Without one the list is left as it was.
    if (CSprite* sprite = Sprite_Get(self->m_spriteIndex)) sprite->FindSkeletonSlotsAtPoint(self, x, y, list);
}

// ---------------------------------------------------------------------------------------------
// Sprite lists

// The skeleton sprite of the first argument; raises `error` when it names none.
CSkeletonSprite* SkeletonSpriteArgument(RValue* args, const char* error)
{
    const CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    // The type is tested as well as the pointer, so callers can use the result as a skeleton
    // without further checks.
    if (sprite == nullptr || sprite->m_type != kSpriteSkeleton || sprite->m_skeleton == nullptr) {
        KVError("%s", error);
        // Callers still test for null, so they do no work after the error.
        return nullptr;
    }
    return sprite->m_skeleton;
}

template <void (CSkeletonSprite::*List)(int32_t) const>
void F_SkeletonSpriteList(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    SetResult(result, RValue_MakeReal(-1));
    // One handler serves four list built-ins, so the name in the message is taken from the one
    // being called.
    const std::string error = std::string(Function_GetName(g_CurrentBuiltin)) + ": Sprite is not a Skeleton";
    CSkeletonSprite* skeleton = SkeletonSpriteArgument(args, error.c_str());
    // The sprite is checked before the list, so when both are bad the sprite's error is the one
    // raised. The result stays -1 even on success: the names are delivered through the list.
    if (skeleton == nullptr || ListArgument(args, 1) == nullptr) return;
    (skeleton->*List)(KVGetInt32(args, 1));
}

void F_SkeletonSlotData(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<2> a(argc, argv);
    RValue* args = a.Get();
    SetResult(result, RValue_MakeReal(-1));
    CSkeletonSprite* skeleton = SkeletonSpriteArgument(args, "skeleton_slot_map: Sprite is not a Skeleton");
    if (skeleton == nullptr || ListArgument(args, 1) == nullptr) return;
    skeleton->ListSlotData(KVGetInt32(args, 1));
    // 1 only when the sprite has skeleton data; otherwise -1 stays, although ListSlotData was
    // still called.
    if (skeleton->SkeletonData() != nullptr) result.real = 1;
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The skeleton sprite of the first argument, or null.
CSprite* DrawnSkeleton(RValue* args)
{
    // Returns null without raising, unlike SkeletonSpriteArgument, so drawing a sprite that is no
    // skeleton simply draws nothing.
    CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    return sprite != nullptr && sprite->m_type == kSpriteSkeleton && sprite->m_skeleton != nullptr ? sprite
                                                                                                   : nullptr;
}

// The transform and colour of the drawing built-ins: frame or time, x, y, xscale, yscale,
// angle, colour, alpha from `first` on.
struct SDrawArgs
{
    float frame, x, y, xScale, yScale, angle;
    uint32_t colour;
    float alpha;
};
// Reads eight positions, first to first + 7, so the caller's CFixedArgs must hold at least first +
// 8: with first 3 that is 11. The braces make the reads run left to right, so the earliest bad
// argument is met first.
SDrawArgs ReadDrawArgs(RValue* args, int32_t first)
{
    return {KVGetFloat(args, first),     KVGetFloat(args, first + 1),  KVGetFloat(args, first + 2),
            KVGetFloat(args, first + 3), KVGetFloat(args, first + 4),  KVGetFloat(args, first + 5),
            KVGetUint32(args, first + 6), KVGetFloat(args, first + 7)};
}

// draw_skeleton and draw_skeleton_time: sprite, animation, skin, then the transform.
struct SNamedDraw
{
    CSprite* sprite;
    const char* animation;
    const char* skin;
    SDrawArgs d;
};
SNamedDraw ReadNamedDraw(RValue* args)
{
    CSprite* sprite = DrawnSkeleton(args);
    // The empty braces give a null sprite, which callers take as nothing to draw. The remaining
    // arguments are not read in that case, so a wrong type among them goes unnoticed.
    if (sprite == nullptr) return {};
    const char* animation = KVGetString(args, 1);
    const char* skin = KVGetString(args, 2);
    return {sprite, animation, skin, ReadDrawArgs(args, 3)};
}

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<11> a(argc, argv);
    SetResult(result, RValue_MakeReal(-1));
    const SNamedDraw n = ReadNamedDraw(a.Get());
    if (n.sprite == nullptr) return;
    // An instance of this very sprite draws, and changes, its own state.
    CInstance* owner = Instance_IsInstance(self) && Sprite_Get(self->m_spriteIndex) == n.sprite ? self : nullptr;
    // owner is null when the caller is no instance or has another sprite; Instance_IsInstance is
    // tested first so that self is not dereferenced otherwise.
    n.sprite->m_skeleton->DrawNamed(n.animation, n.skin, n.d.frame, n.d.x, n.d.y, n.d.xScale, n.d.yScale, n.d.angle,
                                    n.d.colour, n.d.alpha, owner);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<11> a(argc, argv);
    SetResult(result, RValue_MakeReal(-1));
    const SNamedDraw n = ReadNamedDraw(a.Get());
    if (n.sprite == nullptr) return;
    // Here d.frame carries a time, as the argument order is the same as for draw_skeleton. No
    // owner is passed, so the calling instance plays no part.
    n.sprite->m_skeleton->DrawTime(n.animation, n.skin, n.d.frame, n.d.x, n.d.y, n.d.xScale, n.d.yScale, n.d.angle,
                                   n.d.colour, n.d.alpha);
}

void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<11> a(argc, argv);
    RValue* args = a.Get();
    SetResult(result, RValue_MakeReal(-1));
    const int32_t id = KVGetInt32(args, 0);
    // A negative id is not looked up at all and gets the same message as an id that is not found.
    CInstance* instance = id >= 0 ? Instance_Find(id) : nullptr;
    if (instance == nullptr) {
        // Written to the debug console instead of raised, so the script goes on after a failed
        // draw.
        g_DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    const CSkeletonInstance* state = instance->GetSkeletonAnimation();
    if (state == nullptr) {
        g_DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    // The state comes from the instance but the drawing goes through its sprite, so the sprite
    // needs its own check even when a state was found. This one leaves without a message.
    if (sprite == nullptr || sprite->m_type != kSpriteSkeleton || sprite->m_skeleton == nullptr) return;
    const char* animation = KVGetString(args, 1);
    const char* skin = KVGetString(args, 2);
    const SDrawArgs d = ReadDrawArgs(args, 3);
    sprite->m_skeleton->DrawInstance(state, animation, skin, d.frame, d.x, d.y, d.xScale, d.yScale, d.angle,
                                     d.colour, d.alpha);
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<9> a(argc, argv);
    RValue* args = a.Get();
    SetResult(result, RValue_MakeReal(-1));
    CSprite* sprite = DrawnSkeleton(args);
    if (sprite == nullptr) return;
    // There is no skin argument, so the transform starts at 2, and no alpha, so the colour at 8 is
    // the last. ReadDrawArgs does not fit: started at 2 it would also read position 9, past the
    // nine held here.
    const char* animation = KVGetString(args, 1);
    const float frame = KVGetFloat(args, 2), x = KVGetFloat(args, 3), y = KVGetFloat(args, 4);
    const float xScale = KVGetFloat(args, 5), yScale = KVGetFloat(args, 6), angle = KVGetFloat(args, 7);
    const uint32_t colour = KVGetUint32(args, 8);
    sprite->m_skeleton->DrawCollision(animation, frame, x, y, xScale, yScale, angle, colour, sprite);
}

void F_DrawEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    const CFixedArgs<1> a(argc, argv);
    SetResult(result, RValue_MakeReal(-1));
    // A single global switch, not a setting of one sprite or instance. The result is -1 whichever
    // way it is set.
    g_SkeletonBlendModes = KVGetBool(a.Get(), 0);
}

void F_DrawGetEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Returns a real 1 or 0, not a boolean.
    SetResult(result, RValue_MakeReal(g_SkeletonBlendModes ? 1 : 0));
}

} // namespace

void SkeletonBuiltins_Register()
{
    // The registered number can be lower than what a handler reads: this one is added with 1 and
    // the next with 2, yet both also look for a loop flag after those.
    Function_Add("skeleton_animation_set", F_SkeletonAnimationSet, 1);
    Function_Add("skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2);
    Function_Add("skeleton_animation_get", F_SkeletonAnimationGet, 0);
    Function_Add("skeleton_animation_get_ext", F_SkeletonAnimationGet, 1);
    Function_Add("skeleton_animation_mix", F_SkeletonAnimationMix, 3);
    Function_Add("skeleton_animation_clear", F_SkeletonAnimationClear, 1);
    Function_Add("skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1);
    Function_Add("skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1);
    Function_Add("skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1);
    Function_Add("skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2);
    Function_Add("skeleton_animation_get_position", F_SkeletonAnimationGetPosition, 1);
    Function_Add("skeleton_animation_set_position", F_SkeletonAnimationSetPosition, 2);
    Function_Add("skeleton_animation_is_finished", F_SkeletonAnimationIsFinished, 1);
    Function_Add("skeleton_animation_is_looping", F_SkeletonAnimationIsLooping, 1);
    Function_Add("skeleton_animation_get_event_frames", F_SkeletonAnimationGetEventFrames, 2);
    Function_Add("skeleton_skin_set", F_SkeletonSkinSet, 2);
    Function_Add("skeleton_skin_get", F_SkeletonSkinGet, 2);
    Function_Add("skeleton_skin_create", F_SkeletonSkinCreate, 2);
    Function_Add("skeleton_attachment_set", F_SkeletonAttachmentSet, 2);
    Function_Add("skeleton_attachment_get", F_SkeletonAttachmentGet, 2);
    Function_Add("skeleton_attachment_create", F_SkeletonAttachmentCreate, 8);
    // Registers one handler under both spellings, so the two names cannot drift apart.
    Function_AddBothSpellings("skeleton_attachment_create_colour", "skeleton_attachment_create_color",
                              F_SkeletonAttachmentCreateColour, 10);
    // Each member pointer makes its own instance of the template, so these four names get four
    // distinct handlers from one body.
    Function_Add("skeleton_bone_data_get", F_SkeletonBone<&CSkeletonInstance::GetBoneData>, 2);
    Function_Add("skeleton_bone_data_set", F_SkeletonBone<&CSkeletonInstance::SetBoneData>, 2);
    Function_Add("skeleton_bone_state_get", F_SkeletonBone<&CSkeletonInstance::GetBoneState>, 2);
    Function_Add("skeleton_bone_state_set", F_SkeletonBone<&CSkeletonInstance::SetBoneState>, 2);
    Function_AddBothSpellings("skeleton_slot_colour_set", "skeleton_slot_color_set", F_SkeletonSlotColourSet, 3);
    Function_AddBothSpellings("skeleton_slot_colour_get", "skeleton_slot_color_get", F_SkeletonSlotColourGet, 1);
    Function_Add("skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1);
    Function_Add("skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1);
    Function_Add("skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1);
    Function_Add("skeleton_get_minmax", F_SkeletonGetMinMax, 0);
    Function_Add("skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0);
    Function_Add("skeleton_get_bounds", F_SkeletonGetBounds, 1);
    Function_Add("skeleton_find_slot", F_SkeletonFindSlot, 3);
    // The four list built-ins are made the same way; a new one needs a const member of
    // CSkeletonSprite that takes a list index.
    Function_Add("skeleton_animation_list", F_SkeletonSpriteList<&CSkeletonSprite::ListAnimations>, 2);
    Function_Add("skeleton_skin_list", F_SkeletonSpriteList<&CSkeletonSprite::ListSkins>, 2);
    Function_Add("skeleton_bone_list", F_SkeletonSpriteList<&CSkeletonSprite::ListBones>, 2);
    Function_Add("skeleton_slot_list", F_SkeletonSpriteList<&CSkeletonSprite::ListSlots>, 2);
    Function_Add("skeleton_slot_data", F_SkeletonSlotData, 2);
    Function_Add("draw_skeleton", F_DrawSkeleton, 11);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 4); // reads eleven
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9);
    Function_Add("draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1);
    Function_Add("draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0);
}
