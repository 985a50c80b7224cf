// os_gpu.cpp: the GPU device over OpenGL (ES 3.0 or desktop 3.3 core) through libepoxy.
// Engine conventions are kept here: render-target textures are drawn with clip y negated,
// so their row 0 is the top row like every uploaded image; the window's back buffer is
// drawn unflipped and read back bottom-up. Clip depth 0..1 becomes GL's -1..1 in os_Clip.
#include "os/os_gpu.h"

#include "os/linux/sdl_window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct STexture
{
    GLuint texture = 0;
    GLuint framebuffer = 0; // render targets only
    GLuint depthStencil = 0;
    int width = 0, height = 0;
};

struct SProgram
{
    GLint targetLocation = -1; // os_Target uniform
    float flip = 0.0f;         // value last sent to it
};

struct SRect
{
    int x = 0, y = 0, w = 0, h = 0;
};

struct SGpuState
{
    SDL_GLContext context = nullptr;
    bool es = false;
    bool anisotropy = false;
    std::string lastError;
    std::string description;
    GLuint vertexArray = 0;
    std::unordered_map<OsGpuHandle, STexture> textures;
    std::unordered_map<OsGpuHandle, SProgram> programs;
    SProgram* program = nullptr; // the one in use
    OsGpuHandle target = 0;
    int targetHeight = 0;
    SRect viewport, scissor;
    uint32_t enabledAttributes = 0;
};

SGpuState& Gpu()
{
    static SGpuState state;
    return state;
}

bool TryContext(int profile, int major, int minor)
{
    SGpuState& g = Gpu();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    g.context = SDL_GL_CreateContext(SdlWindow_Get());
    if (g.context == nullptr) {
        g.lastError = SDL_GetError();
        return false;
    }
    g.es = profile == SDL_GL_CONTEXT_PROFILE_ES;
    return true;
}

int BackBufferHeight()
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(SdlWindow_Get(), &w, &h);
    return h;
}

// Engine rectangles have their origin at the top left. Render-target textures are drawn
// flipped, so their rows already count from the top; the back buffer counts from the bottom.
void ToGl(const SRect& r, GLint* x, GLint* y)
{
    SGpuState& g = Gpu();
    *x = r.x;
    *y = g.target != 0 ? r.y : g.targetHeight - r.y - r.h;
}

void ApplyViewportAndScissor()
{
    SGpuState& g = Gpu();
    GLint x, y;
    ToGl(g.viewport, &x, &y);
    glViewport(x, y, g.viewport.w, g.viewport.h);
    ToGl(g.scissor, &x, &y);
    glScissor(x, y, g.scissor.w < 0 ? 0 : g.scissor.w, g.scissor.h < 0 ? 0 : g.scissor.h);
}

GLenum BlendFactor(uint8_t f)
{
    switch (f) {
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    case 14:
        return GL_CONSTANT_COLOR;
    case 15:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ZERO;
    }
}

GLenum Comparison(uint8_t c)
{
    static const GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c >= 1 && c <= 8 ? kFuncs[c - 1] : GL_ALWAYS;
}

GLenum StencilAction(uint8_t a)
{
    static const GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return a >= 1 && a <= 8 ? kOps[a - 1] : GL_KEEP;
}

GLuint CompileShader(GLenum kind, const char* body)
{
    SGpuState& g = Gpu();
    std::string source =
        g.es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
    if (kind == GL_VERTEX_SHADER)
        source += "uniform vec4 os_Target;\n"
                  "vec4 os_Clip(vec4 p) { return vec4(p.x, p.y * os_Target.x, p.z * 2.0 - p.w, p.w); }\n";
    source += body;
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        g.lastError = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void BindProgramResources(GLuint program, const SOsGpuProgramDesc& d)
{
    for (int i = 0; i < d.blockCount; i++) {
        GLuint index = glGetUniformBlockIndex(program, d.blocks[i].name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(d.blocks[i].index));
    }
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (int i = 0; i < d.samplerCount; i++) {
        GLint location = glGetUniformLocation(program, d.samplers[i].name);
        if (location >= 0) glUniform1i(location, d.samplers[i].index);
    }
    glUseProgram(GLuint(previous));
}

const STexture* FindTexture(OsGpuHandle texture)
{
    auto it = Gpu().textures.find(texture);
    return it != Gpu().textures.end() ? &it->second : nullptr;
}

} // namespace

void SdlWindow_PrepareGl()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
}

void SdlWindow_ReleaseGl()
{
    OsGpu_DestroyContext();
}

bool OsGpu_CreateContext()
{
    SGpuState& g = Gpu();
    if (g.context != nullptr) return true;
    if (SdlWindow_Get() == nullptr) {
        g.lastError = "no window";
        return false;
    }
    if (!TryContext(SDL_GL_CONTEXT_PROFILE_ES, 3, 0) && !TryContext(SDL_GL_CONTEXT_PROFILE_CORE, 3, 3))
        return false;
    SDL_GL_MakeCurrent(SdlWindow_Get(), g.context);
    g.description = std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + " / " +
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    g.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    glGenVertexArrays(1, &g.vertexArray);
    glBindVertexArray(g.vertexArray);
    glEnable(GL_SCISSOR_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g.enabledAttributes = 0;
    g.program = nullptr;
    OsGpu_BindRenderTarget(0);
    return true;
}

void OsGpu_DestroyContext()
{
    SGpuState& g = Gpu();
    if (g.context == nullptr) return;
    // Objects die with the context; the records go with them.
    g.textures.clear();
    g.programs.clear();
    g.program = nullptr;
    SDL_GL_MakeCurrent(SdlWindow_Get(), nullptr);
    SDL_GL_DeleteContext(g.context);
    g.context = nullptr;
}

bool OsGpu_HasContext()
{
    return Gpu().context != nullptr;
}
const char* OsGpu_LastError()
{
    return Gpu().lastError.c_str();
}
const char* OsGpu_Describe()
{
    return Gpu().description.c_str();
}

int OsGpu_MaxTextureSize()
{
    if (Gpu().context == nullptr) return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return int(size);
}

bool OsGpu_SetSwapInterval(int interval)
{
    return Gpu().context != nullptr && SDL_GL_SetSwapInterval(interval) == 0;
}

void OsGpu_Present()
{
    if (Gpu().context != nullptr) SDL_GL_SwapWindow(SdlWindow_Get());
}

bool OsGpu_GetDrawableSize(int* width, int* height)
{
    if (SdlWindow_Get() == nullptr) return false;
    SDL_GL_GetDrawableSize(SdlWindow_Get(), width, height);
    return true;
}

OsGpuHandle OsGpu_CreateVertexBuffer(uint32_t bytes, bool dynamic)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return buffer;
}

OsGpuHandle OsGpu_CreateConstantBuffer(uint32_t bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    return buffer;
}

void OsGpu_ReleaseBuffer(OsGpuHandle buffer)
{
    if (buffer != 0 && Gpu().context != nullptr) glDeleteBuffers(1, &buffer);
}

void OsGpu_UpdateBuffer(OsGpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
}

void* OsGpu_MapBuffer(OsGpuHandle buffer, uint32_t offset, uint32_t bytes, bool discard)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLbitfield access =
        GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    return glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
}

void OsGpu_UnmapBuffer(OsGpuHandle buffer)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glUnmapBuffer(GL_ARRAY_BUFFER);
}

void OsGpu_BindConstantBuffer(int slot, OsGpuHandle buffer)
{
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(slot), buffer);
}

OsGpuHandle OsGpu_CreateProgram(const SOsGpuProgramDesc& d)
{
    SGpuState& g = Gpu();
    GLuint vs = CompileShader(GL_VERTEX_SHADER, d.vertexSource);
    GLuint ps = vs != 0 ? CompileShader(GL_FRAGMENT_SHADER, d.pixelSource) : 0;
    if (ps == 0) {
        if (vs != 0) glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    for (int i = 0; i < d.attributeCount; i++)
        glBindAttribLocation(program, GLuint(d.attributes[i].index), d.attributes[i].name);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        g.lastError = log;
        glDeleteProgram(program);
        return 0;
    }
    BindProgramResources(program, d);
    g.programs[program].targetLocation = glGetUniformLocation(program, "os_Target");
    return program;
}

void OsGpu_ReleaseProgram(OsGpuHandle program)
{
    SGpuState& g = Gpu();
    auto it = g.programs.find(program);
    if (it == g.programs.end()) return;
    if (g.program == &it->second) {
        glUseProgram(0);
        g.program = nullptr;
    }
    g.programs.erase(it);
    glDeleteProgram(program);
}

void OsGpu_UseProgram(OsGpuHandle program)
{
    SGpuState& g = Gpu();
    auto it = g.programs.find(program);
    g.program = it != g.programs.end() ? &it->second : nullptr;
    glUseProgram(g.program != nullptr ? program : 0);
}

void OsGpu_Draw(EOsGpuTopology topology, const SOsGpuLayout& layout, OsGpuHandle buffer, uint32_t stride,
                uint32_t offset, uint32_t count)
{
    SGpuState& g = Gpu();
    if (g.program == nullptr || buffer == 0 || count == 0) return;
    float flip = g.target != 0 ? -1.0f : 1.0f;
    if (g.program->flip != flip && g.program->targetLocation >= 0) {
        glUniform4f(g.program->targetLocation, flip, 0.0f, 0.0f, 0.0f);
        g.program->flip = flip;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uint32_t enabled = 0;
    for (int i = 0; i < layout.count; i++) {
        const SOsGpuElement& e = layout.elements[i];
        const void* at = reinterpret_cast<const void*>(uintptr_t(offset + e.offset));
        if (e.format == EOsGpuFormat::UNorm8x4)
            glVertexAttribPointer(GLuint(e.location), 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at);
        else
            glVertexAttribPointer(GLuint(e.location), int(e.format) + 1, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                  at);
        enabled |= 1u << e.location;
    }
    for (int i = 0; i < 16; i++) {
        uint32_t bit = 1u << i;
        if ((enabled & bit) != (g.enabledAttributes & bit)) {
            if (enabled & bit)
                glEnableVertexAttribArray(GLuint(i));
            else
                glDisableVertexAttribArray(GLuint(i));
        }
    }
    g.enabledAttributes = enabled;
    static const GLenum kModes[] = {GL_POINTS,     GL_POINTS,    GL_LINES,
                                    GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    int mode = int(topology);
    glDrawArrays(mode >= 1 && mode <= 5 ? kModes[mode] : GL_POINTS, 0, GLsizei(count));
}

OsGpuHandle OsGpu_CreateTexture(int width, int height, const void* pixels, bool renderTarget)
{
    SGpuState& g = Gpu();
    if (g.context == nullptr || width <= 0 || height <= 0) return 0;
    STexture t;
    t.width = width;
    t.height = height;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    // One level: the texture stays complete whatever mip filter a sampler asks for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (renderTarget) {
        glGenRenderbuffers(1, &t.depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &t.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  t.depthStencil);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        const STexture* current = FindTexture(g.target);
        glBindFramebuffer(GL_FRAMEBUFFER, current != nullptr ? current->framebuffer : 0);
        if (!complete) {
            g.lastError = "render target incomplete";
            glDeleteFramebuffers(1, &t.framebuffer);
            glDeleteRenderbuffers(1, &t.depthStencil);
            glDeleteTextures(1, &t.texture);
            return 0;
        }
    }
    g.textures[t.texture] = t;
    return t.texture;
}

void OsGpu_ReleaseTexture(OsGpuHandle texture)
{
    SGpuState& g = Gpu();
    auto it = g.textures.find(texture);
    if (it == g.textures.end()) return;
    if (g.target == texture) OsGpu_BindRenderTarget(0);
    STexture& t = it->second;
    if (t.framebuffer != 0) {
        glDeleteFramebuffers(1, &t.framebuffer);
        glDeleteRenderbuffers(1, &t.depthStencil);
    }
    glDeleteTextures(1, &t.texture);
    g.textures.erase(it);
}

void OsGpu_UpdateTexture(OsGpuHandle texture, int x, int y, int width, int height, const void* pixels)
{
    if (FindTexture(texture) == nullptr) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void OsGpu_BindTexture(int stage, OsGpuHandle texture)
{
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glBindTexture(GL_TEXTURE_2D, FindTexture(texture) != nullptr ? texture : 0);
    glActiveTexture(GL_TEXTURE0);
}

void OsGpu_BindRenderTarget(OsGpuHandle texture)
{
    SGpuState& g = Gpu();
    const STexture* t = FindTexture(texture);
    if (t == nullptr || t->framebuffer == 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g.target = 0;
        g.targetHeight = BackBufferHeight();
        glFrontFace(GL_CW);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        g.target = texture;
        g.targetHeight = t->height;
        glFrontFace(GL_CCW); // the flip mirrors the winding
    }
    ApplyViewportAndScissor();
}

bool OsGpu_ReadPixels(OsGpuHandle texture, int x, int y, int width, int height, void* out)
{
    SGpuState& g = Gpu();
    if (g.context == nullptr || width <= 0 || height <= 0) return false;
    const STexture* t = FindTexture(texture);
    GLuint framebuffer = t != nullptr ? t->framebuffer : 0;
    if (texture != 0 && framebuffer == 0) return false;
    int targetHeight = t != nullptr ? t->height : BackBufferHeight();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    auto* bytes = static_cast<unsigned char*>(out);
    size_t row = size_t(width) * 4;
    if (framebuffer != 0) {
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    } else {
        glReadPixels(x, targetHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        std::vector<unsigned char> swap(row);
        for (int i = 0; i < height / 2; i++) {
            unsigned char* a = bytes + size_t(i) * row;
            unsigned char* b = bytes + size_t(height - 1 - i) * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    }
    const STexture* current = FindTexture(g.target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, current != nullptr ? current->framebuffer : 0);
    return glGetError() == GL_NO_ERROR;
}

void OsGpu_Clear(const float* colour, bool clearColour, bool clearDepth, float depth)
{
    GLbitfield mask = 0;
    // A clear covers the whole target whatever the scissor and write masks say.
    glDisable(GL_SCISSOR_TEST);
    if (clearColour) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth) {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepthf(depth);
        glClearStencil(0);
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    glEnable(GL_SCISSOR_TEST);
}

void OsGpu_SetBlend(const SOsGpuBlendDesc& d)
{
    if (d.enable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(d.source), BlendFactor(d.destination), BlendFactor(d.sourceAlpha),
                        BlendFactor(d.destinationAlpha));
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    glColorMask((d.writeMask & 1) != 0, (d.writeMask & 2) != 0, (d.writeMask & 4) != 0,
                (d.writeMask & 8) != 0);
}

void OsGpu_SetDepthStencil(const SOsGpuDepthStencilDesc& d, uint32_t stencilRef)
{
    if (d.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(Comparison(d.depthFunc));
    if (d.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFunc(Comparison(d.stencilFunc), GLint(stencilRef & 0xFF), d.readMask);
    glStencilMask(d.writeMask);
    glStencilOp(StencilAction(d.fail), StencilAction(d.depthFail), StencilAction(d.pass));
}

void OsGpu_SetRaster(const SOsGpuRasterDesc& d)
{
    if (d.cull == EOsGpuCull::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cull == EOsGpuCull::Front ? GL_FRONT : GL_BACK);
    }
    if (!Gpu().es) // embedded GL has no wireframe mode; it stays solid there
        glPolygonMode(GL_FRONT_AND_BACK, d.wireframe ? GL_LINE : GL_FILL);
}

OsGpuHandle OsGpu_CreateSampler(const SOsGpuSamplerDesc& d)
{
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    GLint mag = d.magLinear || d.anisotropic ? GL_LINEAR : GL_NEAREST;
    GLint min;
    if (d.anisotropic || (d.minLinear && d.mipLinear))
        min = GL_LINEAR_MIPMAP_LINEAR;
    else if (d.minLinear)
        min = GL_LINEAR_MIPMAP_NEAREST;
    else
        min = d.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, d.clampU ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, d.clampV ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, d.maxLod);
    if (!Gpu().es) glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.lodBias);
    if (Gpu().anisotropy && d.anisotropic)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            float(d.maxAnisotropy < 1 ? 1 : d.maxAnisotropy));
    return sampler;
}

void OsGpu_ReleaseSampler(OsGpuHandle sampler)
{
    if (sampler != 0 && Gpu().context != nullptr) glDeleteSamplers(1, &sampler);
}

void OsGpu_BindSampler(int stage, OsGpuHandle sampler)
{
    glBindSampler(GLuint(stage), sampler);
}

void OsGpu_SetViewport(int x, int y, int width, int height)
{
    Gpu().viewport = {x, y, width, height};
    ApplyViewportAndScissor();
}

void OsGpu_SetScissor(int x, int y, int width, int height)
{
    Gpu().scissor = {x, y, width, height};
    ApplyViewportAndScissor();
}
