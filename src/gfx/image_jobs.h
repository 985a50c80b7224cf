// image_jobs.h: PNG and "qoif"/"qoz2" decoding on the job workers, for pages that load in
// the background. The callback runs on the worker with the pixels (which it then owns) and
// their size, or with null and -1 x -1 when the image could not be decoded.
#pragma once

#include <cstdint>

using TextureDecodeCallback = void (*)(uint8_t* pixels, int width, int height, int64_t user, bool scale);

// The image bytes must stay valid until the callback has run. False (nothing queued) for
// null data, a size of 0, a missing callback or no job workers. With scale set, a PNG is
// halved by the texture global scale; "qoif" images never are.
bool Texture_QueuePNGDecode(const uint8_t* data, int size, TextureDecodeCallback callback, int64_t user,
                            bool scale);
bool Texture_QueueQOIFDecode(const uint8_t* data, int size, TextureDecodeCallback callback, int64_t user,
                             bool scale);
