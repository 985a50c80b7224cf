// base64_fuzz.cpp: base64 texts as buffer_base64_decode and the secure map files read them.
// The decoded bytes encode and decode back to themselves; a decode into any smaller block,
// with or without its zero, stays inside the block; and a secure map body (behind this
// machine's own header, as a file saved here has it) reads as base64 and then JSON.
#include "ds/ds_secure_map.h"
#include "fuzz_setup.h"
#include "platform/base64.h"
#include "platform/memory_manager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Decoded(const char* text, int blockSize, bool zeroTerminate)
{
    std::vector<uint8_t> block(size_t(blockSize > 0 ? blockSize : 1));
    const int n = Base64_Decode(text, blockSize, block.data(), zeroTerminate);
    if (n < 0 || n > (blockSize > 0 ? blockSize : 0)) std::abort();
    block.resize(size_t(n));
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int length = Base64_DecodedLength(text.c_str());
    const std::vector<uint8_t> bytes = Decoded(text.c_str(), length, false);
    if (int(bytes.size()) != length) std::abort();
    std::string encoded(size_t(length + 2) / 3 * 4 + 1, '\0');
    Base64_Encode(bytes.data(), length, encoded.data(), int(encoded.size()));
    if (Decoded(encoded.c_str(), length, false) != bytes) std::abort();
    for (int smaller : {0, 1, 2, length / 2, length - 1})
        for (bool zero : {false, true})
            Decoded(text.c_str(), smaller, zero);

    char* header = DsMap_SecureHeader();
    std::string secure(header, 80);
    MemoryManager::Free(header);
    secure += text;
    DsMap_SecureDecode(reinterpret_cast<const uint8_t*>(secure.data()), int32_t(secure.size()));
    FuzzSetup_ReleaseAll();
    return 0;
}
