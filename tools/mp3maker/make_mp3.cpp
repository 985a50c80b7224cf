// make_mp3: writes an MP3 file of a sine tone, for the MCI tests.
//   make_mp3 <out> <channels> <rate> <frames> [hz] [amplitude]
// Every channel carries the same tone (default 440 Hz at 0.5). The file starts with the
// encoder's info frame, which tells a decoder the encoder's delay and padding, so a decoder
// that honours it gives exactly `frames` frames back. The player only decodes MP3; the
// encoder's library stays in this program.
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_mp3 <out> <channels> <rate> <frames> [hz] [amplitude]\n");
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const long frames = std::atol(argv[4]);
    const double hz = argc > 5 ? std::atof(argv[5]) : 440.0;
    const double amplitude = argc > 6 ? std::atof(argv[6]) : 0.5;
    if ((channels != 1 && channels != 2) || rate <= 0 || frames < 0) return 2;
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;

    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 2);
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) return 1;

    constexpr long kChunk = 1152;
    std::vector<short> pcm(size_t(kChunk) * 2);
    std::vector<unsigned char> mp3(size_t(kChunk) * 5 / 4 + 7200);
    for (long done = 0; done < frames; done += kChunk) {
        const long n = frames - done < kChunk ? frames - done : kChunk;
        for (long i = 0; i < n; ++i) {
            const double v = amplitude * std::sin(2.0 * M_PI * hz * double(done + i) / rate);
            for (int c = 0; c < channels; ++c)
                pcm[size_t(i * channels + c)] = short(std::lround(v * 32767.0));
        }
        const int bytes = channels == 1 ? lame_encode_buffer(lame, pcm.data(), nullptr, int(n), mp3.data(), int(mp3.size()))
                                        : lame_encode_buffer_interleaved(lame, pcm.data(), int(n), mp3.data(),
                                                                         int(mp3.size()));
        if (bytes < 0) return 1;
        std::fwrite(mp3.data(), 1, size_t(bytes), out);
    }
    const int tail = lame_encode_flush(lame, mp3.data(), int(mp3.size()));
    if (tail < 0) return 1;
    std::fwrite(mp3.data(), 1, size_t(tail), out);
    // The info frame with the delay and padding goes over the placeholder the encoder left.
    const size_t tagBytes = lame_get_lametag_frame(lame, mp3.data(), mp3.size());
    if (tagBytes > 0) {
        std::fseek(out, 0, SEEK_SET);
        std::fwrite(mp3.data(), 1, tagBytes, out);
    }
    lame_close(lame);
    return std::fclose(out) == 0 ? 0 : 1;
}
