// texture_load_manager.h: the one manager that brings external texture pages in. It keeps a
// queue of texture requests and a queue of group requests; TextureLoadManager::Update (once
// a frame, main thread) advances each by one step, while the job workers read the files and
// decode the images. Worker callbacks only fill their request, under "TextureLoadMutex";
// records and back-end textures are touched on the main thread only.
#pragma once

#include <cstdint>

class Mutex;
struct KVTexture;

// States of a texture request: 0 new, 1 start, 2 reading on a worker, 3 bytes read (decode
// next), 4 decoding on a worker, 5 make the texture from the bytes, 6 decoded pixels ready,
// 7 upload now, 8 done, 9 cancelled, 10 finished, 11 invalid texture, 12 file not
// readable, 13 image not decodable.
struct STextureRequest
{
    int32_t id;
    int32_t textureId;
    bool prefetch; // make the page GPU-ready, not only present
    char* path;
    uint8_t* bytes; // the file, until a back-end texture takes it
    uint32_t byteCount;
    uint8_t* pixels; // decoded, until uploaded
    int32_t width, height;
    int32_t decoder; // -1 none, 1 PNG, 2 "qoif"/"qoz2"
    int32_t state;
    bool cancelled;
    bool result; // how it ended: true for done (8) and cancelled (9)
    KVTexture* record;
    STextureRequest* next;
    STextureRequest* previous;
};

// States of a group request: 0 new, 1 waiting, 2 done, 3 cancelled, 4 finished, 5 invalid
// group, 6 failed.
struct SGroupRequest
{
    int32_t id;
    int32_t group;
    bool prefetch;
    int32_t state;
    bool cancelled;
    bool result;
    SGroupRequest* next;
    SGroupRequest* previous;
};

class TextureLoadManager
{
  public:
    TextureLoadManager();
    void Init(); // makes the lock once

    bool LoadGroup(int index, bool prefetch, bool queued);
    bool UnloadGroup(int index);
    bool UnloadGroup(const char* name);
    void Update();

    // New requests (not queued yet). Queued requests belong to the queues; a request that
    // ran to its end outside them is discarded by whoever made it.
    STextureRequest* NewTextureRequest(int textureId, bool prefetch);
    SGroupRequest* NewGroupRequest(int group, bool prefetch);
    void DiscardTextureRequest(STextureRequest* request);
    void DiscardGroupRequest(SGroupRequest* request);
    // Queued: the request joins its queue and moves one step per Update. Otherwise it runs to
    // its end now. The result tells whether it ended well (or is still running).
    bool ProcessTextureRequest(STextureRequest* request, bool queued);
    bool ProcessGroupRequest(SGroupRequest* request, bool queued);

    void CancelGroupLoad(int group, bool alsoTextures);
    void CancelTextureLoad(int textureId, bool alsoGroup);
    // The id of a queued request (matching prefetch when it is set), -1 when none.
    int GetGroupRequestId(int group, bool prefetch);
    int GetTextureRequestId(int textureId, bool prefetch);
    SGroupRequest* FindGroupRequest(int id);
    STextureRequest* FindTextureRequest(int id);
    // The texture table and the groups are going away: requests end, except those waiting
    // for a worker, which are cancelled and forget their record.
    void Reset();

    STextureRequest* m_textureFirst = nullptr;
    STextureRequest* m_textureLast = nullptr;
    int32_t m_textureCount = 0;
    SGroupRequest* m_groupFirst = nullptr;
    SGroupRequest* m_groupLast = nullptr;
    int32_t m_groupCount = 0;
    bool m_implicit = true; // pages are requested when drawn
    bool m_debug = false;
    bool m_asynchronous = true; // requests are queued and worked off over frames
    int32_t m_fallbackSprite = -1;
    Mutex* m_lock = nullptr; // "TextureLoadMutex"
    bool m_initialised = false;

  private:
    void StepTextureRequest(STextureRequest* request, bool queued);
    void StepGroupRequest(SGroupRequest* request, bool queued);
    void StartTextureRequest(STextureRequest* request, bool queued);
    void MakeTexture(STextureRequest* request);

    int32_t m_nextTextureRequestId = 0;
    int32_t m_nextGroupRequestId = 0;
};

extern TextureLoadManager* g_TextureLoadManager; // made at start-up, before the data file

// Start-up: makes the manager and its lock.
void TextureLoadManager_Create();

// Completion callbacks, on job workers.
void Texture_OnFileRead(uint8_t* bytes, int count, void* requestId);
void Texture_OnDecodeDone(uint8_t* pixels, int width, int height, int64_t requestId, bool scale);
