// The TXTR reader: one texture per entry, external entries sized from the entry, page
// entries remapped onto texture ids, and every offset checked against the file.
#include "runtime/texture_chunk.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "gamewriter/image_writer.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_page_entry.h"
#include "runtime/game_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Stores v low byte first over four bytes that must already exist, as nothing here grows the
// vector or checks the range. For example, 0x10000 is written as 00 00 01 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Grows the buffer first so that Put32 has four bytes to write into.
void Add32(std::vector<uint8_t>& b, uint32_t v)
{
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

// A file of a TPAG chunk (one entry naming TXTR index `pageTexture`) and a TXTR chunk of
// two entries: a PNG in the file, then a 16 x 8 image in an external file (number 3).
struct SFile
{
    // Places in the file are kept as offsets, since the vector may move its storage while Build is
    // still appending.
    std::vector<uint8_t> bytes;
    // Each offset points just past an eight-byte chunk header, so the chunk's length field sits at
    // the offset minus 4.
    size_t tpag = 0, txtr = 0; // payload offsets
    uint32_t tpagLength = 0, txtrLength = 0;
    size_t pageEntry = 0, entry0 = 0, entry1 = 0, image = 0;
};

// Builds the file front to back and fills in each chunk length once its payload is complete. With
// the fixed layout, tpag is 16, pageEntry 24, txtr 56, entry0 68, entry1 96 and image 124. The
// tests edit the bytes through these offsets, so a change to the layout must keep them in step.
SFile Build(int16_t pageTexture = 1)
{
    const std::vector<uint8_t> png = Image_EncodePNG(std::vector<uint8_t>(4 * 2 * 4, 200), 4, 2);
    SFile f;
    std::vector<uint8_t>& b = f.bytes;
    b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'T', 'P', 'A', 'G', 0, 0, 0, 0};
    f.tpag = b.size();
    Add32(b, 1);
    // The extra 4 skips the offset word that is about to be appended: 20 + 4 = 24.
    f.pageEntry = b.size() + 4;
    Add32(b, uint32_t(f.pageEntry));
    // Eleven 16-bit fields, 22 bytes in all, with the texture index last.
    for (int16_t field : {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int(pageTexture)}) {
        b.push_back(uint8_t(field));
        b.push_back(uint8_t(uint16_t(field) >> 8));
    }
    // The entry ends at 46, and two bytes of padding bring the TXTR header to 48.
    b.resize(b.size() + 2); // align
    f.tpagLength = uint32_t(b.size() - f.tpag);
    Put32(b, f.tpag - 4, f.tpagLength);
    b.insert(b.end(), {'T', 'X', 'T', 'R', 0, 0, 0, 0});
    f.txtr = b.size();
    Add32(b, 2);
    // The extra 8 skips the two table words that follow, and each entry after that is seven words,
    // or 28 bytes.
    f.entry0 = b.size() + 8;
    f.entry1 = f.entry0 + 28;
    f.image = f.entry1 + 28;
    Add32(b, uint32_t(f.entry0));
    Add32(b, uint32_t(f.entry1));
    // The image length is the third word (offset 8) and the image offset the seventh (offset 24).
    // The malformed cases overwrite them there.
    for (uint32_t v : {1u, 0u, uint32_t(png.size()), 4u, 2u, 0u, uint32_t(f.image)})
        Add32(b, v);
    for (uint32_t v : {0u, 2u, 0u, 16u, 8u, 3u, 0u})
        Add32(b, v);
    b.insert(b.end(), png.begin(), png.end());
    f.txtrLength = uint32_t(b.size() - f.txtr);
    Put32(b, f.txtr - 4, f.txtrLength);
    // The outer length leaves out the eight bytes of the FORM header itself.
    Put32(b, 4, uint32_t(b.size() - 8));
    return f;
}

class TextureChunkTest : public ::testing::Test
{
  protected:
    // Loads the file's TXTR chunk the way the dispatcher does; false when it was malformed.
    bool Load(const SFile& f)
    {
        // The image goes in first because the pointers below are taken from GameFile_Start(). The
        // page chunk must be set before TXTR_Load, which rewrites the page entries while it reads
        // the textures.
        GameFile_SetImage(ImageBlock(f.bytes), uint32_t(f.bytes.size()));
        GameFile_ClearFailure();
        g_TexturePageChunk = GameFile_Start() + f.tpag;
        g_TexturePageChunkLength = f.tpagLength;
        TXTR_Load(GameFile_Start() + f.txtr, f.txtrLength, GameFile_Start());
        return !GameFile_LoadFailed();
    }

    void TearDown() override
    {
        Texture_FreeAll();
        GameFile_FreeImage();
        GameFile_ClearFailure();
    }

    // Text piles up here over the whole test, so a test that loads more than once clears it
    // between loads.
    CCaptureConsole m_console{g_DebugConsole};
};

TEST_F(TextureChunkTest, EntriesBecomeTexturesAndPageEntriesNameThem)
{
    const SFile f = Build();
    ASSERT_TRUE(Load(f)) << m_console.m_text;
    ASSERT_EQ(TXTR_GetCount(), 2);
    const KVTexture* inFile = Texture_GetEntry(TXTR_GetTextureId(0));
    ASSERT_NE(inFile, nullptr);
    ASSERT_NE(inFile->device, nullptr);
    EXPECT_EQ(inFile->width, 4); // from the image's header
    EXPECT_EQ(inFile->height, 2);
    EXPECT_EQ(inFile->device->flags & kTexNotScalable, 0u); // flags bit 0: scalable
    EXPECT_EQ(inFile->txtrIndex, 0);
    const KVTexture* external = Texture_GetEntry(TXTR_GetTextureId(1));
    ASSERT_NE(external, nullptr);
    // Nothing has been read from the external file, so there is no device texture and the size can
    // only come from the entry.
    EXPECT_EQ(external->device, nullptr);
    EXPECT_EQ(external->width, 16);
    EXPECT_EQ(external->textureHeight, 8);
    EXPECT_FLOAT_EQ(external->texelWidth, 1.0f / 16);
    EXPECT_EQ(external->fileNumber, 3);
    EXPECT_EQ(external->mipLevels, 2);
    EXPECT_EQ(external->txtrIndex, 1);
    // The remap is done in place in the loaded image: the field held index 1 and now holds the
    // texture id. The entry's address, cast to an integer, also serves as a handle.
    auto* entry = reinterpret_cast<TexturePageEntry*>(GameFile_Start() + f.pageEntry);
    EXPECT_EQ(entry->textureId, TXTR_GetTextureId(1));
    EXPECT_EQ(TexturePageEntry_FromHandle(int64_t(reinterpret_cast<uintptr_t>(entry))), entry);
    EXPECT_EQ(Texture_FromHandle(int64_t(reinterpret_cast<uintptr_t>(entry))), TXTR_GetTextureId(1));
    // A number that is no texture id and no handed-out entry names nothing.
    EXPECT_EQ(Texture_FromHandle(int64_t(reinterpret_cast<uintptr_t>(entry)) + 2), -1);
    EXPECT_EQ(Texture_FromHandle(123456), -1);
}

// Index 7 is past the two entries. That is logged but is not a failure: the load succeeds and the
// field keeps its 7.
TEST_F(TextureChunkTest, PageEntryNamingNoEntryKeepsItsIndex)
{
    const SFile f = Build(7);
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(m_console.m_text, "what!!!!\n");
    EXPECT_EQ(reinterpret_cast<TexturePageEntry*>(GameFile_Start() + f.pageEntry)->textureId, 7);
}

// Each case damages one field of a good file, and the load must fail with a message that names the
// culprit. The page entry moved to 10 bytes before the end no longer fits its 22 bytes, and the
// one moved from 24 to 25 is misaligned.
TEST_F(TextureChunkTest, OffsetsAndSizesOutsideTheFileAreMalformed)
{
    const struct
    {
        const char* name;
        std::function<void(SFile&)> edit;
        const char* message;
    } cases[] = {
        {"entry count", [](SFile& f) { Put32(f.bytes, f.txtr, 1000); },
         "Malformed TXTR chunk: table of 1000"},
        {"entry offset", [](SFile& f) { Put32(f.bytes, f.txtr + 4, 0xFFFFFFF0); },
         "Malformed TXTR chunk: entry 0"},
        {"image length", [](SFile& f) { Put32(f.bytes, f.entry0 + 8, 0x10000); },
         "Malformed TXTR chunk: image of entry 0 lies outside"},
        {"image offset", [](SFile& f) { Put32(f.bytes, f.entry0 + 24, uint32_t(f.bytes.size() - 2)); },
         "Malformed TXTR chunk: image of entry 0 lies outside"},
        {"image kind", [](SFile& f) { f.bytes[f.image] = 'Z'; },
         "Malformed TXTR chunk: image of entry 0 is of no known kind"},
        {"external size", [](SFile& f) { Put32(f.bytes, f.entry1 + 12, 40000); },
         "Malformed TXTR chunk: entry 1 has the size 40000 x 8"},
        {"page entry offset", [](SFile& f) { Put32(f.bytes, f.tpag + 4, uint32_t(f.bytes.size() - 10)); },
         "Malformed TPAG chunk: entry 0"},
        {"page entry alignment", [](SFile& f) { Put32(f.bytes, f.tpag + 4, uint32_t(f.pageEntry + 1)); },
         "Malformed TPAG chunk: entry 0"},
    };
    for (const auto& c : cases) {
        // A fresh file for each case, so that one edit cannot hide behind another.
        SFile f = Build();
        c.edit(f);
        m_console.m_text.clear();
        EXPECT_FALSE(Load(f)) << c.name;
        EXPECT_NE(m_console.m_text.find(c.message), std::string::npos) << c.name << ": " << m_console.m_text;
        // TearDown runs once for the whole test, so textures made before a case failed are dropped
        // here.
        Texture_FreeAll();
    }
}

} // namespace
