// shader_program.cpp: program creation and reflection, the uniform store with its register
// layout, the upload before a draw and the input-layout caches.
#include "gfx/shader_program.h"

#include "gfx/vertex_format.h"
#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Reflect gives stages only to the first eight located samplers. Later ones are not recorded, so
// ShaderProgram_FindSampler answers -1 for them.
constexpr int kMaxStages = 8;
constexpr int kMaxAttributes = 16; // vertex inputs every GL ES 3 device offers

std::vector<std::unique_ptr<ShaderProgram>>& Programs()
{
    // Made on first use and never deleted, so code running during static destruction still finds a
    // live table.
    static auto* programs = new std::vector<std::unique_ptr<ShaderProgram>>;
    return *programs;
}

// Bytes a uniform takes in the register layout.
uint32_t RegisterSize(const SOsGpuUniform& u)
{
    if (u.type == EOsGpuUniformType::Matrix)
        return uint32_t(u.columns * u.rows * 4 * std::max(u.elements, 1));
    // Each element of a narrow array starts a new 16-byte register, but the last takes only its
    // own bytes: a float[3] needs 2 * 16 + 4 = 36, while a vec4[3] fills 48.
    if (u.elements > 0 && u.columns < 4) return uint32_t((u.elements - 1) * 16 + u.columns * 4);
    return uint32_t(u.columns * 4 * std::max(u.elements, 1));
}

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The length a uniform array is declared with in a program text ("uniform vec4 name[8];"),
// 0 when no such declaration is found. The device reports only the elements a program
// reads, which may be fewer: scripts may still set the whole declared array.
int DeclaredElements(const char* text, const std::string& name)
{
    if (text == nullptr) return 0;
    const std::string s(text);
    for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + 1)) {
        const size_t end = at + name.size();
        // Whole names only: a search for "uLight" must not stop inside "uLights".
        if ((at > 0 && IsNameCharacter(s[at - 1])) || (end < s.size() && IsNameCharacter(s[end]))) continue;
        // The declaration has to lie in the same statement as the name, so the search for
        // "uniform" starts at the last ; or brace before it. A mere use such as "x = name[2];" is
        // passed over this way.
        const size_t statement = s.find_last_of(";{}", at);
        const size_t uniform = s.find("uniform", statement == std::string::npos ? 0 : statement);
        if (uniform == std::string::npos || uniform > at) continue;
        size_t p = s.find_first_not_of(" \t\r\n", end);
        if (p == std::string::npos || s[p] != '[') continue;
        // atoi stops at the closing bracket. A length that is not a plain number gives 0, and the
        // search moves on to the next occurrence.
        const int length = std::atoi(s.c_str() + p + 1);
        if (length > 0) return length;
    }
    return 0;
}

// Reflects the linked program: uniforms in GL's order, samplers on stages in that order.
// Keeps the existing uniform list (and so the handles) when it is only found again.
void Reflect(ShaderProgram& p, bool rebuild)
{
    const int count = OsGpu_GetUniformCount(p.program);
    if (rebuild) {
        p.uniforms.clear();
        p.samplers.clear();
        p.data.clear();
    }
    // The sampler stages set below go to the program in use, so it has to be selected first.
    OsGpu_UseProgram(p.program);
    int stage = 0;
    for (int i = 0; i < count; i++) {
        SOsGpuUniform u;
        if (!OsGpu_GetUniform(p.program, i, &u) || u.location < 0) continue;
        if (u.type == EOsGpuUniformType::Sampler) {
            if (stage >= kMaxStages) continue;
            OsGpu_SetUniform(EOsGpuUniformType::Sampler, u.location, 1, 1, &stage);
            if (rebuild) p.samplers.push_back({u.name, stage});
            // Only samplers with a location take a stage. A rebuilt program hands out stages again
            // by the same count, while the samplers list from the first pass stays as it was.
            stage++;
            continue;
        }
        if (!rebuild || u.type == EOsGpuUniformType::Other) continue;
        // If the text declares vec4 name[8] and the device reports 5 elements, declared is 8: the
        // copy takes 128 bytes and Upload still sends 5. A uniform that is no array keeps 0.
        const int declared = u.elements > 0 ? std::max({u.elements, DeclaredElements(p.vertexText, u.name),
                                                        DeclaredElements(p.pixelText, u.name)})
                                            : 0;
        // The copy holds the whole declared array; the device gets the elements it keeps.
        SOsGpuUniform whole = u;
        whole.elements = declared;
        SShaderUniform record{u.name,
                              u.type,
                              u.columns,
                              u.rows,
                              u.elements,
                              declared,
                              uint32_t(p.data.size()),
                              RegisterSize(whole),
                              u.location,
                              false};
        // The record took the old end of data as its offset, so the store may grow only now. The
        // new bytes are zero, which is also what GL gives a freshly linked uniform, so the record
        // can start out not dirty.
        p.data.resize(p.data.size() + record.size, 0);
        p.uniforms.push_back(std::move(record));
    }
    if (!rebuild) {
        for (SShaderUniform& u : p.uniforms) {
            // A new link may move locations, so they are looked up by name. One that comes back
            // negative is skipped by ShaderProgram_ApplyConstants, but its handle and values
            // remain.
            u.location = OsGpu_GetUniformLocation(p.program, u.name.c_str());
            u.dirty = true; // the values live on in the CPU copy
        }
        p.dirty = true;
    }
    // inputs and attributeNames run in parallel, so inputs must be filled before this runs. An
    // input the linked program does not use gets -1 and is left out of input layouts.
    for (size_t i = 0; i < p.inputs.size(); i++) {
        const char* name = p.attributeNames[i];
        p.inputs[i].location = name != nullptr ? OsGpu_GetAttributeLocation(p.program, name) : -1;
    }
}

// Works only from the pointers kept in the record, which is what lets a program be made again
// later. The texts and attribute names are not copied, so their storage must outlive the program.
// Names past the sixteenth are not passed on.
OsGpuHandle Compile(ShaderProgram& p, int* failedStage)
{
    const int count = int(std::min<size_t>(p.attributeNames.size(), kMaxAttributes));
    return OsGpu_CreateGameProgram(p.vertexText, p.pixelText, p.attributeNames.data(), count, failedStage);
}

// Accepts the exact name or the name behind the prefix: with "_" as prefix, a request for "uTint"
// finds both "uTint" and "_uTint". The callers take the first match in list order.
bool NameMatches(const std::string& name, const char* wanted, const char* prefix)
{
    if (name == wanted) return true;
    const size_t n = std::strlen(prefix);
    return name.size() > n && name.compare(0, n, prefix) == 0 &&
           name.compare(n, std::string::npos, wanted) == 0;
}

// Array elements narrower than a register: each in its own 16 bytes.
void StoreNarrowArray(ShaderProgram& p, SShaderUniform& u, const uint8_t* data, uint32_t bytes)
{
    const uint32_t e = uint32_t(u.columns) * 4;
    const uint32_t n = bytes / e;
    if (n < 1) {
        g_OutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
        return;
    }
    // For a float[3] of 36 bytes, three values need 2 * 16 + 4 = 36 and fit; four would need 52,
    // so the whole write is refused and the old values stay.
    if ((n - 1) * 16 + e > u.size) {
        g_OutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
        return;
    }
    uint8_t* out = p.data.data() + u.offset;
    for (uint32_t i = 0; i < n; i++)
        std::memcpy(out + i * 16, data + i * e, e);
    // Bytes that do not make up a whole element go to the start of the next register, if the
    // uniform still has one.
    const uint32_t rest = bytes - n * e;
    if (rest > 0 && n * 16 < u.size) std::memcpy(out + n * 16, data + n * e, std::min(rest, u.size - n * 16));
    u.dirty = p.dirty = true;
}

void StoreTransposed(ShaderProgram& p, SShaderUniform& u, const uint8_t* data, uint32_t bytes)
{
    // Only whole 64-byte matrices are stored, no more than the uniform holds; a partial one at the
    // end is dropped.
    const uint32_t whole = std::min(bytes, u.size) / 64;
    for (uint32_t m = 0; m < whole; m++) {
        float in[16], out[16];
        std::memcpy(in, data + m * 64, 64);
        // Rows and columns change places: the float at index 1 of the input lands at index 4 of
        // the output.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                out[r * 4 + c] = in[c * 4 + r];
        std::memcpy(p.data.data() + u.offset + m * 64, out, 64);
    }
    u.dirty = p.dirty = true;
}

void Upload(const ShaderProgram& p, const SShaderUniform& u)
{
    const uint8_t* bytes = p.data.data() + u.offset;
    const int count = std::max(u.elements, 1);
    if (u.type == EOsGpuUniformType::Matrix) {
        // This is the same condition under which ShaderProgram_SetUniformData stores matrices
        // transposed. The two must change together, or the device would read the matrices the
        // wrong way round.
        const bool rowMajor = u.columns == 4 && p.transposedMatrices;
        OsGpu_SetUniformMatrices(u.location, u.columns, count, rowMajor,
                                 reinterpret_cast<const float*>(bytes));
        return;
    }
    // The device takes array elements back to back, so narrow ones are gathered from their
    // registers: a vec2[3] stored at 0, 16 and 32 is sent from 0, 8 and 16. The buffer is declared
    // out here because bytes points into it until the call below.
    std::vector<uint8_t> packed;
    if (u.elements > 0 && u.columns < 4) {
        packed.resize(size_t(u.elements) * u.columns * 4);
        for (int i = 0; i < u.elements; i++)
            std::memcpy(packed.data() + size_t(i) * u.columns * 4, bytes + size_t(i) * 16,
                        size_t(u.columns) * 4);
        bytes = packed.data();
    }
    OsGpu_SetUniform(u.type, u.location, u.columns, count, bytes);
}

// The element of a vertex layout that feeds an input, as a device element; false when none.
bool FindElement(uint32_t layout, const SShaderInput& in, SOsGpuElement* out)
{
    // The layout word has two meanings: with this bit set it is the id of a vertex format,
    // otherwise it is the stride of one of the built-in layouts in the table below.
    if ((layout & kVertexFormatIdBit) != 0) {
        const VertexFormat* f = VertexFormat_Find(layout);
        if (f == nullptr) return false;
        for (int i = 0; i < f->m_elementCount; i++) {
            const SVertexLayoutData& d = f->m_layout[i];
            if (d.usage == in.usage && d.semanticIndex == in.semanticIndex) {
                *out = {in.location, d.format, d.offset};
                return true;
            }
        }
        return false;
    }
    struct SBuiltin
    {
        uint32_t stride;
        int usage;
        EOsGpuFormat format;
        uint32_t offset;
    };
    // Offsets follow the order of the fields within a vertex. At stride 36: position 0, normal 12,
    // colour 24, texture coordinate 28, which ends at 36. At stride 24 the texture coordinate
    // comes first and the position last.
    static const SBuiltin kBuiltin[] = {
        {16, kVertexUsagePosition, EOsGpuFormat::Float3, 0},
        {16, kVertexUsageColour, EOsGpuFormat::UNorm8x4, 12},
        {24, kVertexUsagePosition, EOsGpuFormat::Float3, 12},
        {24, kVertexUsageColour, EOsGpuFormat::UNorm8x4, 8},
        {24, kVertexUsageTexCoord, EOsGpuFormat::Float2, 0},
        {36, kVertexUsagePosition, EOsGpuFormat::Float3, 0},
        {36, kVertexUsageNormal, EOsGpuFormat::Float3, 12},
        {36, kVertexUsageColour, EOsGpuFormat::UNorm8x4, 24},
        {36, kVertexUsageTexCoord, EOsGpuFormat::Float2, 28},
    };
    // The built-in layouts hold at most one element of each usage, so a second texture coordinate,
    // for example, has nothing to feed it.
    if (in.semanticIndex != 0) return false;
    for (const SBuiltin& b : kBuiltin) {
        if (b.stride == layout && b.usage == in.usage) {
            *out = {in.location, b.format, b.offset};
            return true;
        }
    }
    return false;
}

} // namespace

// Works on a lower-case copy without a leading "in_" and without trailing digits: "in_Colour0"
// becomes "colour". The digits are dropped rather than returned, since ShaderProgram_Create
// numbers inputs by order. A null or unknown name counts as a texture coordinate.
int ShaderAttribute_Usage(const char* name)
{
    struct SName
    {
        const char* name;
        int usage;
    };
    static const SName kNames[] = {
        {"position", 1},  {"colour", 2},      {"color", 2},        {"normal", 3},       {"texturecoord", 4},
        {"texcoord", 4},  {"blendweight", 5}, {"blendweights", 5}, {"blendindices", 6}, {"psize", 7},
        {"pointsize", 7}, {"tangent", 8},     {"binormal", 9},     {"tessfactor", 10},  {"positiont", 11},
        {"fog", 12},      {"depth", 13},      {"sample", 14},
    };
    std::string s = name != nullptr ? name : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (s.compare(0, 3, "in_") == 0) s.erase(0, 3);
    while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back())))
        s.pop_back();
    for (const SName& n : kNames)
        if (s == n.name) return n.usage;
    return kVertexUsageTexCoord;
}

// Returns the index of the new program, or -1 when the vertex stage failed and -2 for the other
// stage. Only a failure writes to error, and it adds nothing to the table.
int ShaderProgram_Create(const char* vertexText, const char* pixelText, const char* const* attributes,
                         int attributeCount, bool transposedMatrices, std::string* error)
{
    auto p = std::make_unique<ShaderProgram>();
    p->vertexText = vertexText;
    p->pixelText = pixelText;
    p->attributeNames.assign(attributes, attributes + attributeCount);
    p->transposedMatrices = transposedMatrices;
    int failedStage = 0;
    p->program = Compile(*p, &failedStage);
    if (p->program == 0) {
        *error = OsGpu_LastError();
        return failedStage == 0 ? -1 : -2;
    }
    for (int i = 0; i < attributeCount; i++) {
        int index = 0;
        const int usage = ShaderAttribute_Usage(attributes[i]);
        // The semantic index is the number of earlier inputs of the same usage: two texture
        // coordinates get 0 and 1 in declaration order, whatever digits their names carry. The
        // location stays -1 until Reflect looks it up.
        for (const SShaderInput& earlier : p->inputs)
            index += earlier.usage == usage ? 1 : 0;
        p->inputs.push_back({usage, index, -1});
    }
    Reflect(*p, true);
    Programs().push_back(std::move(p));
    return int(Programs().size() - 1);
}

// Each program is held by its own pointer, so the address returned stays good while the table
// grows, until ShaderProgram_FreeAll.
ShaderProgram* ShaderProgram_Get(int index)
{
    return index >= 0 && size_t(index) < Programs().size() ? Programs()[size_t(index)].get() : nullptr;
}

// The handle is the position in the uniform list, which is why that list must keep its order when
// the device objects are made again.
int ShaderProgram_FindUniform(const ShaderProgram* program, const char* name)
{
    if (program == nullptr || name == nullptr) return -1;
    for (size_t i = 0; i < program->uniforms.size(); i++)
        if (NameMatches(program->uniforms[i].name, name, "_")) return int(i);
    return -1;
}

// Unlike a uniform handle, the result is the texture stage itself.
int ShaderProgram_FindSampler(const ShaderProgram* program, const char* name)
{
    if (program == nullptr || name == nullptr) return -1;
    for (const SShaderSampler& s : program->samplers)
        if (NameMatches(s.name, name, "sampler__")) return s.stage;
    return -1;
}

// Writes the CPU copy only; the device sees the values at the next ShaderProgram_ApplyConstants.
// Setting a uniform several times between draws therefore costs one upload.
void ShaderProgram_SetUniformData(ShaderProgram* p, int handle, const void* data, uint32_t bytes)
{
    if (p == nullptr || handle < 0 || size_t(handle) >= p->uniforms.size()) return;
    SShaderUniform& u = p->uniforms[size_t(handle)];
    const auto* in = static_cast<const uint8_t*>(data);
    if (u.type != EOsGpuUniformType::Matrix && u.columns < 4 && u.elements > 0 && u.rows == 1) {
        StoreNarrowArray(*p, u, in, bytes);
        return;
    }
    if (p->transposedMatrices && u.type == EOsGpuUniformType::Matrix && u.columns == 4) {
        StoreTransposed(*p, u, in, bytes);
        return;
    }
    // Four-wide elements already fill their registers, so the data goes in as it is. Excess bytes
    // are cut off, and a short write leaves the rest of the uniform unchanged.
    std::memcpy(p->data.data() + u.offset, in, std::min(bytes, u.size));
    u.dirty = p->dirty = true;
}

// Upload passes a location but no program, and nothing here selects one, so the caller must have
// this program in use.
void ShaderProgram_ApplyConstants(ShaderProgram* p)
{
    if (!p->dirty) return;
    for (SShaderUniform& u : p->uniforms) {
        if (!u.dirty) continue;
        // Cleared even without a location, since there is nothing to send; Reflect marks every
        // uniform again once the program is remade.
        u.dirty = false;
        if (u.location >= 0) Upload(*p, u);
    }
    p->dirty = false;
}

// Looks at the last entry used, then at the others, and builds a new one only for a layout not met
// before. The result points into the cache, so it must not be kept once the cache is reset. Null
// means that nothing can be drawn with this pair.
const SOsGpuLayout* InputLayout_GetForFormat(uint32_t layout, SInputLayoutCache* cache,
                                             const std::vector<SShaderInput>& inputs)
{
    auto& entries = cache->entries;
    if (cache->lastHit >= 0 && entries[size_t(cache->lastHit)].layout == layout) {
        const auto& e = entries[size_t(cache->lastHit)];
        return e.valid ? &e.desc : nullptr;
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i].layout != layout) continue;
        cache->lastHit = int(i);
        return entries[i].valid ? &entries[i].desc : nullptr;
    }
    SInputLayoutCache::SEntry entry{layout, true, {}};
    for (const SShaderInput& in : inputs) {
        // Inputs the program does not read need no data, so a vertex format may lack them. An
        // input that is read but has no matching element makes the whole layout invalid.
        if (in.location < 0 || entry.desc.count >= int(std::size(entry.desc.elements))) continue;
        SOsGpuElement element;
        if (!FindElement(layout, in, &element)) {
            entry.valid = false;
            break;
        }
        entry.desc.elements[entry.desc.count++] = element;
    }
    if (!entry.valid)
        g_DebugConsole->Output(
            "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    entry.valid = entry.valid && entry.desc.count > 0; // nothing to read: no layout either
    // A failing pair is kept too, so it is not tried again.
    entries.push_back(entry);
    cache->lastHit = int(entries.size() - 1);
    return entries.back().valid ? &entries.back().desc : nullptr;
}

const SOsGpuLayout* ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t layout)
{
    return InputLayout_GetForFormat(layout, &program->layouts, program->inputs);
}

// Only the device side goes. Uniform values, handles and table indices stay, ready for
// ShaderProgram_RecreateAllDeviceObjects. The cached layouts are dropped because they hold
// attribute locations of the old program.
void ShaderProgram_ReleaseAllDeviceObjects()
{
    for (auto& p : Programs()) {
        OsGpu_ReleaseProgram(p->program);
        p->program = 0;
        p->layouts = {};
    }
}

void ShaderProgram_RecreateAllDeviceObjects()
{
    for (auto& p : Programs()) {
        // Programs that still have a device object are left alone. One that fails to compile keeps
        // 0, so a later call tries it again.
        if (p->program != 0) continue;
        int failedStage = 0;
        p->program = Compile(*p, &failedStage);
        if (p->program == 0) {
            g_DebugConsole->Output("Shader program could not be made again: %s\n", OsGpu_LastError());
            continue;
        }
        p->layouts = {};
        // Without a rebuild the handles that callers hold stay valid, and all stored values are
        // marked for upload to the new program.
        Reflect(*p, false);
    }
}

void ShaderProgram_FreeAll()
{
    // The device handles live in the records, so they must be released before the table is
    // emptied. Indices handed out earlier are void afterwards, as numbering starts again at 0.
    ShaderProgram_ReleaseAllDeviceObjects();
    Programs().clear();
}
