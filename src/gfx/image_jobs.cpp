// image_jobs.cpp: one job record per decode; the job frees it after the callback. A job
// touches no shared state but the texture global scale, which it only reads.
#include "gfx/image_jobs.h"

#include "gfx/image_png.h"
#include "gfx/image_qoif.h"
#include "platform/job_manager.h"
#include "platform/memory_manager.h"

namespace {

// Runs image decodes on the job workers. Both public calls go through Queue, which packs the
// arguments into a heap record and hands it to the job manager with the matching worker function.
// That function decodes, calls the callback once whether or not the decode worked, and deletes the
// record; the image bytes are only borrowed.
struct SDecodeJob
{
    const uint8_t* data;
    int size;
    bool scale;
    TextureDecodeCallback callback;
    int64_t user;
};

void RunPNGJob(void* data)
{
    auto* job = static_cast<SDecodeJob*>(data);
    PNGDecoder d;
    d.data = job->data;
    d.size = job->size;
    uint8_t* pixels = nullptr;
    int width = -1, height = -1;
    if (ReadPNGInfo(&d)) {
        // The header pass gave the size, so the job can pass ReadPNG its own buffer. ownsPixels
        // then stays false, and PNGDecoder_Free below leaves alone the pixels that go to the
        // callback.
        d.pixels = static_cast<uint8_t*>(
            MemoryManager::Alloc(size_t(d.width) * d.height * 4, __FILE__, __LINE__, false));
        if (d.pixels != nullptr && ReadPNG(&d)) {
            pixels = d.pixels;
            width = d.width;
            height = d.height;
            if (job->scale) PNG_ApplyGlobalScale(pixels, &width, &height);
        } else if (d.pixels != nullptr) {
            MemoryManager::Free(d.pixels);
        }
    }
    PNGDecoder_Free(&d);
    job->callback(pixels, width, height, job->user, job->scale);
    delete job;
}

void RunQOIFJob(void* data)
{
    auto* job = static_cast<SDecodeJob*>(data);
    int width = -1, height = -1;
    uint8_t* pixels = QOIF_Decode(job->data, job->size, &width, &height);
    job->callback(pixels, pixels != nullptr ? width : -1, pixels != nullptr ? height : -1, job->user,
                  job->scale);
    delete job;
}

bool Queue(JobFunction run, const uint8_t* data, int size, TextureDecodeCallback callback, int64_t user,
           bool scale)
{
    if (data == nullptr || size <= 0 || callback == nullptr || g_JobManager == nullptr) return false;
    auto* job = new SDecodeJob{data, size, scale, callback, user};
    // A negative result leaves the record with this function, so it is deleted here. After a
    // successful AddJob it must not be touched, as the worker may already have deleted it.
    if (g_JobManager->AddJob(run, nullptr, job) < 0) {
        delete job;
        return false;
    }
    return true;
}

} // namespace

bool Texture_QueuePNGDecode(const uint8_t* data, int size, TextureDecodeCallback callback, int64_t user,
                            bool scale)
{
    return Queue(RunPNGJob, data, size, callback, user, scale);
}

bool Texture_QueueQOIFDecode(const uint8_t* data, int size, TextureDecodeCallback callback, int64_t user,
                             bool scale)
{
    return Queue(RunQOIFJob, data, size, callback, user, scale);
}
