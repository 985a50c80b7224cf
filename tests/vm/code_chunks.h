// code_chunks.h: hands the code-related chunks of a game built by the test writer to the VM
// (CODE entries, STRG texts, SCPT scripts) and prepares the scripts, as the header pre-pass
// and the chunk pass do at start-up. Bytecode here names functions and variables by raw
// id ("#n"), so no linking pass is needed.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/code.h"
#include "vm/script.h"

struct SLoadedCode {
    std::vector<uint8_t> image;  // the VM keeps pointers into it: keep it alive

    void Load(std::vector<uint8_t> bytes, bool newLayout = true)
    {
        image = std::move(bytes);
        if (image.size() < 8 || std::memcmp(image.data(), "FORM", 4) != 0)
            throw std::runtime_error("not a FORM file");
        uint8_t* file = image.data();
        auto u32 = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, file + at, 4);
            return v;
        };
        bool sawCode = false;
        for (size_t at = 8; at + 8 <= image.size();) {
            std::string tag(reinterpret_cast<const char*>(file + at), 4);
            uint32_t length = u32(at + 4);
            uint8_t* payload = file + at + 8;
            if (tag == "CODE") {
                Code_SetChunk(file, image.size(), reinterpret_cast<const uint32_t*>(payload + 4), u32(at + 8),
                              newLayout);
                sawCode = true;
            } else if (tag == "STRG") {
                Code_SetStringTable(file, image.size(), reinterpret_cast<const uint32_t*>(payload + 4), u32(at + 8));
            } else if (tag == "SCPT") {
                SCPT_Load(payload, length, file, uint32_t(image.size()));
            }
            at += 8 + length;
        }
        if (!sawCode)
            throw std::runtime_error("no CODE chunk");
        Script_Prepare();
    }

    ~SLoadedCode()
    {
        Script_Free();
        Code_SetChunk(nullptr, 0, nullptr, 0, true);
        Code_SetStringTable(nullptr, 0, nullptr, 0);
    }
};
