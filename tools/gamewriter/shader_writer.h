// shader_writer.h: the SHDR chunk of a written game: one entry per shader with its name,
// type, six source texts (the first two: the GLSL ES vertex and fragment programs), the two
// program words that stand for a stored error text when only one of them is present, the
// vertex attribute names and, when asked for, the extension block with its blobs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gamewriter/audio_writer.h"
#include "gamewriter/data_file_image.h"

struct SShader
{
    std::string name{};
    uint32_t type = 1;
    std::string vertex{};                        // GLSL ES vertex program (source 0); empty: offset 0
    std::string fragment{};                      // GLSL ES fragment program (source 1); empty: offset 0
    std::string vertexProgram{}, pixelProgram{}; // words 8 and 9 as texts; empty: offset 0
    std::vector<std::string> attributes{"in_Position", "in_Colour", "in_TextureCoord"};
    int32_t extensionLevel = -1;                 // -1: no extension block (bit 31 of the type clear)
    std::array<std::vector<uint8_t>, 4> blobs{}; // the block's four (offset, length) pairs
    bool empty = false;                          // the entry list holds 0 in this place
};

void ShaderWriter_WriteSHDR(CDataFileImage& image, const std::vector<SShader>& shaders,
                            const StringRefFn& stringRef);
