// extn_fuzz.cpp: the EXTN chunk as the header pre-pass reads it. The input is a whole data
// file; its first EXTN chunk (found by walking the chunk heads) is read with the file as
// the image its offsets count from. A malformed chunk fails cleanly and leaves no packages;
// a read one answers every query. Libraries are not loaded: binding would run whatever
// the input names.
#include "extension/extension_functions.h"
#include "extension/extension_packages.h"
#include "fuzz_setup.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "value/rvalue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 24)) return 0;
    size_t at = 8;
    while (at + 8 <= size && std::memcmp(data + at, "EXTN", 4) != 0)
        at += 8 + size_t(GameFile_U32(data + at + 4));
    if (at + 8 > size) return 0;
    const uint32_t length = GameFile_U32(data + at + 4);
    if (length > size - at - 8) return 0;
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(image, data, size);
    GameFile_SetImage(image, uint32_t(size));
    GameFile_ClearFailure();
    const bool read = EXTN_Load(image + at + 8, length, image);
    if (!read && Extension_GetPackageCount() != 0) std::abort();
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        RValue value = RValue_MakeUndefined();
        Extension_GetOptions(p, &value);
        RValue_Free(&value);
        Extension_GetOptionNames(p, &value);
        RValue_Free(&value);
        for (const auto& file : package->m_files)
            for (const auto& f : file->m_functions) {
                Extension_FindFunction(f->m_name.c_str());
                Extension_GetFunctionArgCount(f->m_id);
            }
    }
    Extension_Free();
    GameFile_FreeImage();
    FuzzSetup_ReleaseAll();
    return 0;
}
