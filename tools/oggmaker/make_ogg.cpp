// make_ogg: writes an Ogg Vorbis file of a sine tone, for audio tests.
//   make_ogg <out> <channels> <rate> <frames> [hz] [amplitude]
// Every channel carries the same tone (default 440 Hz at 0.5). The player decodes with the
// integer decoder, whose vorbis_* names clash with the encoder's library, so the encoder
// lives in this separate program.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Encodes a generated sine tone as Ogg Vorbis. Samples go into the encoder in chunks, DrainBlocks
// turns the analysis blocks that are ready into packets, and WritePages writes the pages those
// packets fill. Without `flush` only full pages leave the stream; with it a partly filled page is
// forced out too, which main needs after the headers and at the end.
void WritePages(ogg_stream_state* os, FILE* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        std::fwrite(page.header, 1, size_t(page.header_len), out);
        std::fwrite(page.body, 1, size_t(page.body_len), out);
    }
}

void DrainBlocks(vorbis_dsp_state* vd, vorbis_block* vb, ogg_stream_state* os, FILE* out)
{
    while (vorbis_analysis_blockout(vd, vb) == 1) {
        vorbis_analysis(vb, nullptr);
        vorbis_bitrate_addblock(vb);
        ogg_packet packet;
        // The bitrate manager sits between analysis and packets, so packets are fetched from it
        // rather than from the block.
        while (vorbis_bitrate_flushpacket(vd, &packet)) {
            ogg_stream_packetin(os, &packet);
            WritePages(os, out, false);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_ogg <out> <channels> <rate> <frames> [hz] [amplitude]\n");
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const long frames = std::atol(argv[4]);
    const double hz = argc > 5 ? std::atof(argv[5]) : 440.0;
    const double amplitude = argc > 6 ? std::atof(argv[6]) : 0.5;
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return 1;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Vorbis wants audio to begin on a fresh page, so the header pages are forced out before any
    // samples go in.
    WritePages(&os, out, true);

    const long chunk = 1024;
    for (long done = 0; done < frames; done += chunk) {
        const long n = frames - done < chunk ? frames - done : chunk;
        float** buffer = vorbis_analysis_buffer(&vd, int(n));
        for (long i = 0; i < n; ++i) {
            // The phase comes from the absolute frame number, so the tone runs on without a jump
            // between chunks.
            const float v = float(amplitude * std::sin(2.0 * M_PI * hz * double(done + i) / rate));
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = v;
        }
        vorbis_analysis_wrote(&vd, int(n));
        DrainBlocks(&vd, &vb, &os, out);
    }
    // A count of zero marks the end of input. The encoder then releases its remaining blocks, so
    // it must be drained once more.
    vorbis_analysis_wrote(&vd, 0);
    DrainBlocks(&vd, &vb, &os, out);
    WritePages(&os, out, true);

    // The info goes last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(out) == 0 ? 0 : 1;
}
