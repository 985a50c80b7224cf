// skeleton_fuzz.cpp: skeleton texts as a SPRT block or a ".json" file pair gives them: the
// atlas text, a NUL byte, then the JSON text (without a NUL the whole input is the JSON over
// an empty atlas). A text that reads is played: every animation on tracks 0 and 1, mixes
// between them, poses forwards, backwards and across the loop point, every skin, every
// attachment on every slot, event frames and a copy. Nothing may fail but the read.
#include "fuzz_setup.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "skeleton/sk_data.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/skeleton_textures.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

DummyConsole g_Quiet; // the warnings of missing animations and events

void Pose(CSkeletonInstance* state)
{
    for (float frame : {0.0f, 3.0f, 9.0f, 28.0f, 1.0f, -2.0f, 40.0f, 39.0f, 12.5f})
        state->Pose(frame, 10.0f, 20.0f, frame < 0 ? -1.0f : 1.0f, 1.0f, frame, nullptr, nullptr);
}

void Play(const SkSkeletonData& data, CSkeletonInstance* state)
{
    Pose(state);
    for (const SkAnimation& animation : data.animations) {
        state->SetMix(data.animations[0].name.c_str(), animation.name.c_str(), 0.2f);
        state->SetAnimation(animation.name.c_str(), true, nullptr);
        state->SetAnimationExt(animation.name.c_str(), 1, false, nullptr);
        Pose(state);
        state->SetFramePosition(0, 7.0f);
        std::vector<float> frames;
        for (const SkEventData& event : data.events)
            state->GetEventFrames(animation.name.c_str(), event.name.c_str(), &frames);
    }
    for (const std::unique_ptr<SkSkin>& skin : data.skins) {
        state->SetSkinByName(skin->name.c_str());
        for (const SkSkinEntry& entry : skin->entries)
            for (const SkSlotData& slot : data.slots)
                state->SetAttachment(slot.name.c_str(), entry.name.c_str());
        Pose(state);
    }
    state->ClearTrack(0);
    state->m_dirty = true;
    Pose(state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* split = std::memchr(bytes, 0, size);
    const size_t atlasLength = split != nullptr ? size_t(static_cast<const uint8_t*>(split) - bytes) : 0;
    const size_t jsonStart = split != nullptr ? atlasLength + 1 : 0;
    const std::string atlas(text, atlasLength), json(text + jsonStart, size - jsonStart);
    g_GameTimer.SetFPS(30.0);
    PendingAtlasTextures_Clear();
    // Pages take their size from an entry of no image, so nothing makes a texture.
    PendingAtlasTextures_Add(nullptr, 0, 16, 16);
    tagIConsole* debug = g_DebugConsole;
    g_DebugConsole = &g_Quiet;
    CSkeletonSprite* sprite = CSkeletonSprite::LoadFromTexts(json.c_str(), uint32_t(json.size()),
                                                             atlas.c_str(), uint32_t(atlas.size()), "");
    if (sprite->IsValid()) {
        auto* state = new CSkeletonInstance(sprite);
        Play(*sprite->SkeletonData(), state);
        auto* copy = (new CSkeletonInstance(nullptr))->CopyFrom(state);
        Pose(copy);
        CSkeletonInstance::Release(copy);
        CSkeletonInstance::Release(state);
    }
    delete sprite;
    g_DebugConsole = debug;
    PendingAtlasTextures_Clear();
    FuzzSetup_ReleaseAll();
    return 0;
}
