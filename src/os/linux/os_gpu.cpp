// os_gpu.cpp: the GPU device over OpenGL (ES 3.0 or desktop 3.3 core) through libepoxy.
// Engine conventions are kept here: render-target textures are drawn with clip y negated,
// so their row 0 is the top row like every uploaded image; the window's back buffer is
// drawn unflipped and read back bottom-up. Clip depth 0..1 becomes GL's -1..1 in os_Clip.
#include "os/os_gpu.h"

#include "os/linux/sdl_window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One record for each texture made by OsGpu_CreateTexture, stored in SGpuState::textures under its
// GL name, which is also the engine's handle. The record owns the GL objects it names:
// DeleteTextureObjects frees them together, so a copy of the record must not be freed a second
// time. A zero framebuffer marks a texture that is not a render target, and reads of it go through
// the shared read framebuffer.
struct STexture
{
    GLuint texture = 0;
    GLuint framebuffer = 0;  // render targets only
    GLuint depthStencil = 0; // render targets with a depth-stencil buffer only
    int width = 0, height = 0;
    EOsGpuPixelFormat format = EOsGpuPixelFormat::RGBA8;
};

// The three format values glTexImage2D and glTexSubImage2D need for one engine format; creation
// and updates both take them from PixelFormat, so the two agree on how the caller's pixels are
// laid out.
struct SPixelFormat
{
    GLint internal;
    GLenum format, type;
    int bytes;
};

// What the draw call has to know of a linked program. Uniform values live in the GL program
// itself, so the last flip is remembered for each program and not once for the device.
struct SProgram
{
    GLint targetLocation = -1; // os_Target uniform
    // Starts at 0, which is neither of the values a draw uses (1 or -1), so the first draw with a
    // program that has os_Target sends it.
    float flip = 0.0f;         // value last sent to it
};

// Offsets and sizes the engine passes never include the lead; it is added only where an offset is
// handed to GL.
struct SBuffer
{
    uint32_t bytes = 0; // as the engine counts them
    uint32_t lead = 0;  // unused bytes in front of them
};

// Kept in engine coordinates, with the origin at the top left; ToGl converts it when it is
// applied.
struct SRect
{
    int x = 0, y = 0, w = 0, h = 0;
};

// The device's whole state, much of it a mirror of what GL has bound. A GL call that changes a
// mirrored binding has to update the mirror or put the old binding back, because later calls skip
// work or restore bindings on the strength of these fields.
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
    // Points into the programs map. Map nodes stay put when others are added, so only erasing this
    // entry or clearing the map makes it dangle, and both places reset it.
    SProgram* program = nullptr; // the one in use
    OsGpuHandle colour[4] = {};  // bound render targets (all 0: the back buffer)
    OsGpuHandle depth = 0;
    GLuint framebuffer = 0; // the draw framebuffer those make
    bool targetIsTexture = false;
    int targetHeight = 0;
    int colourCount = 1;         // draw buffers a clear covers
    bool targetHasDepth = false; // a depth-stencil buffer a clear may clear
    // Creating and updating a texture bind it to the active unit, and this is the name they bind
    // again afterwards.
    GLuint unit0 = 0;            // the texture bound to stage 0 (the active unit between calls)
    GLuint mixedFramebuffer = 0; // for target sets that no single texture's framebuffer holds
    GLuint readFramebuffer = 0;  // reads of textures that are not render targets
    // Stored as the engine gave them, since the conversion to GL depends on the bound target and
    // is done again whenever the target changes.
    SRect viewport, scissor;
    // Bit i is set while attribute array i is enabled in the one vertex array object, which lets a
    // draw switch only those that differ.
    uint32_t enabledAttributes = 0;
    std::unordered_map<OsGpuHandle, SBuffer> buffers;
    // Mapped memory is staged here and sent at the unmap: a mapping would make the driver's
    // command thread finish everything queued before it.
    std::vector<unsigned char> staging;
    OsGpuHandle mappedBuffer = 0;
    uint32_t mappedOffset = 0, mappedBytes = 0;
    bool threaded = false;       // the driver runs GL commands on a thread of its own
    bool optionLent = false;     // its option is in the environment only for the set-up
    uint32_t verticesUnsent = 0; // drawn since its queue was last handed over
};

// The driver's command thread copies an update in the background only when it starts past
// the buffer's first byte; vertex buffers keep that many bytes unused in front.
constexpr uint32_t kVertexBufferLead = 16;
// Queued draws reach the driver's thread once their commands fill its batch or at a flush;
// after this many vertices the batch is handed over so that the work runs while the frame
// goes on.
constexpr uint32_t kVerticesPerHandOver = 4096;
constexpr const char* kThreadedOption = "mesa_glthread";

// Built at the first call, so SdlWindow_PrepareGl can fill in fields before any context exists.
SGpuState& Gpu()
{
    static SGpuState state;
    return state;
}

// Asks SDL for one kind of context and records which kind it got. On failure SDL's message goes to
// lastError, so after several attempts the last one's message remains.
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

// In pixels rather than window units, which can differ on high-density displays; viewports and
// reads count in pixels.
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
    *y = g.targetIsTexture ? r.y : g.targetHeight - r.y - r.h;
}

// Sends both rectangles again. It has to run after targetIsTexture or targetHeight changes as well
// as after a new rectangle, since ToGl depends on both.
void ApplyViewportAndScissor()
{
    SGpuState& g = Gpu();
    GLint x, y;
    ToGl(g.viewport, &x, &y);
    glViewport(x, y, g.viewport.w, g.viewport.h);
    ToGl(g.scissor, &x, &y);
    // GL rejects a negative size with an error and keeps the old scissor, so a negative one
    // becomes 0, which lets nothing through.
    glScissor(x, y, g.scissor.w < 0 ? 0 : g.scissor.w, g.scissor.h < 0 ? 0 : g.scissor.h);
}

// Maps the engine's blend numbers to GL. Numbers without a case, such as 0, 1, 12 and 13, give
// GL_ZERO.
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

// Counted from 1 as well: 3 picks GL_REPLACE. A number outside 1..8 leaves the stencil value as it
// is.
GLenum StencilAction(uint8_t a)
{
    static const GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return a >= 1 && a <= 8 ? kOps[a - 1] : GL_KEEP;
}

// A stage compiled from its text; 0 with the compiler's log in lastError.
GLuint CompileText(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != 0) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the closing zero and may be 0 when there is no log; one byte at least
    // keeps the buffer valid.
    std::string log(size_t(length > 1 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    // Going through c_str ends the message at the first zero byte, so the padding does not end up
    // in lastError.
    Gpu().lastError = log.c_str();
    glDeleteShader(shader);
    return 0;
}

// A built-in stage: the version line for the context, and os_Clip for vertex programs.
GLuint CompileShader(GLenum kind, const char* body)
{
    // The body must not bring a version line of its own, because this one has to come first in the
    // source. ES has no default float precision in fragment shaders, hence the precision lines.
    std::string source =
        Gpu().es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
    if (kind == GL_VERTEX_SHADER)
        source += "uniform vec4 os_Target;\n"
                  "vec4 os_Clip(vec4 p) { return vec4(p.x, p.y * os_Target.x, p.z * 2.0 - p.w, p.w); }\n";
    source += body;
    return CompileText(kind, source.c_str());
}

// Links two compiled stages (deleted either way) with each attribute at its location; 0
// with the linker's log in lastError. A linked program is known to the draw call.
GLuint LinkProgram(GLuint vs, GLuint ps, const std::vector<std::pair<GLuint, const char*>>& attributes)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    for (const auto& [location, name] : attributes)
        glBindAttribLocation(program, location, name);
    glLinkProgram(program);
    // A shader still attached to a program is only marked here and goes away with the program, so
    // the linked program is not harmed.
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(length > 1 ? length : 1), '\0');
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
        Gpu().lastError = log.c_str();
        glDeleteProgram(program);
        return 0;
    }
    // The location is -1 when the program does not use os_Target; OsGpu_Draw then sends no flip.
    // Being in this map is also what makes a handle valid for OsGpu_UseProgram and the uniform
    // queries.
    Gpu().programs[program].targetLocation = glGetUniformLocation(program, "os_Target");
    return program;
}

// Ties uniform blocks to their slots and samplers to their texture stages once, so nothing has to
// be set again when the program is used. Names the linker dropped are skipped.
void BindProgramResources(GLuint program, const SOsGpuProgramDesc& d)
{
    for (int i = 0; i < d.blockCount; i++) {
        GLuint index = glGetUniformBlockIndex(program, d.blocks[i].name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(d.blocks[i].index));
    }
    // glUniform1i writes to the program in use, so this one is made current for the loop. The
    // previous one is put back, otherwise GL and SGpuState::program would disagree.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (int i = 0; i < d.samplerCount; i++) {
        GLint location = glGetUniformLocation(program, d.samplers[i].name);
        if (location >= 0) glUniform1i(location, d.samplers[i].index);
    }
    glUseProgram(GLuint(previous));
}

// Returns null for 0 and for handles not on record; callers use that as their validity test. The
// pointer holds until that texture is released.
const STexture* FindTexture(OsGpuHandle texture)
{
    auto it = Gpu().textures.find(texture);
    return it != Gpu().textures.end() ? &it->second : nullptr;
}

SPixelFormat PixelFormat(EOsGpuPixelFormat f)
{
    switch (f) {
    case EOsGpuPixelFormat::RGB565:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
    case EOsGpuPixelFormat::R16F:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case EOsGpuPixelFormat::R32F:
        return {GL_R32F, GL_RED, GL_FLOAT, 4};
    default:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    }
}

// Unknown handles count as having no lead.
uint32_t LeadOf(OsGpuHandle buffer)
{
    auto it = Gpu().buffers.find(buffer);
    return it != Gpu().buffers.end() ? it->second.lead : 0;
}

// GL keeps errors until they are asked for. Emptying them first means a later glGetError reports
// only the calls made in between.
void DrainErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Frees the GL objects only. The map entry and any binding that still names the texture are the
// caller's to clear.
void DeleteTextureObjects(STexture& t)
{
    if (t.framebuffer != 0) glDeleteFramebuffers(1, &t.framebuffer);
    if (t.depthStencil != 0) glDeleteRenderbuffers(1, &t.depthStencil);
    glDeleteTextures(1, &t.texture);
}

// Gives a render target its own framebuffer, with depth-stencil storage of the same size if the
// caller has already generated a renderbuffer name. On failure the objects stay in t, and the
// caller frees them with DeleteTextureObjects.
bool MakeFramebuffer(STexture& t)
{
    SGpuState& g = Gpu();
    if (t.depthStencil != 0) {
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    }
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (t.depthStencil != 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  t.depthStencil);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The engine's current target goes back in place, since creating a texture must not redirect
    // the draws that follow.
    glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
    if (!complete) g.lastError = "render target incomplete";
    return complete;
}

// Attaches a target set that no one texture's framebuffer holds to the shared one.
GLuint MixedFramebuffer(const OsGpuHandle colour[4], const STexture* depth, int* count)
{
    SGpuState& g = Gpu();
    if (g.mixedFramebuffer == 0) glGenFramebuffers(1, &g.mixedFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, g.mixedFramebuffer);
    GLenum buffers[4];
    *count = 0;
    // All four slots are attached anew on each call, empty ones with 0, so nothing is left over
    // from the set bound before.
    for (int i = 0; i < 4; i++) {
        const STexture* t = FindTexture(colour[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                               t != nullptr ? t->texture : 0, 0);
        buffers[i] = t != nullptr ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
        // Ends as the highest used slot plus one, not the number of targets: with textures in
        // slots 0 and 2 it is 3, and OsGpu_Clear skips the hole at slot 1.
        if (t != nullptr) *count = i + 1;
    }
    glDrawBuffers(4, buffers);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth != nullptr ? depth->depthStencil : 0);
    return g.mixedFramebuffer;
}

// Reads the bound read framebuffer. Float colour buffers can only be read as floats; their
// red channel becomes the red byte.
void ReadBound(const STexture& t, int x, int y, int width, int height, void* out)
{
    if (t.format != EOsGpuPixelFormat::R16F && t.format != EOsGpuPixelFormat::R32F) {
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        return;
    }
    // Four floats for each pixel, because the read asks for RGBA although the texture holds only
    // red.
    std::vector<float> floats(size_t(width) * height * 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, floats.data());
    auto* bytes = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        const float r = floats[i * 4];
        // Clamped to 0..1 and rounded: 0.5 gives 0.5 * 255 + 0.5 = 128. Negative values and NaN
        // fail both comparisons and give 0.
        bytes[i * 4] = r >= 1.0f ? 255 : (r > 0.0f ? static_cast<unsigned char>(r * 255.0f + 0.5f) : 0);
        bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
        bytes[i * 4 + 3] = 255;
    }
}

} // namespace

// Has to run before the display is opened and the window made, as SDL picks the window's pixel
// format from these attributes and Mesa reads its option then.
void SdlWindow_PrepareGl()
{
    // Mesa runs GL commands on a thread of its own when its option says so as it opens the
    // display: the drawing thread then only queues them. A setting the user made stays, and
    // the environment gets back what it had once the context is made.
    SGpuState& g = Gpu();
    const char* option = getenv(kThreadedOption);
    // An unset option counts as threaded because it is set to true just below; a user's own
    // setting counts only if it is exactly "true".
    g.threaded = option == nullptr || std::strcmp(option, "true") == 0;
    g.optionLent = option == nullptr;
    if (g.optionLent) setenv(kThreadedOption, "true", 1);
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

// Also covers a set-up that stopped before OsGpu_CreateContext could withdraw the option. Without
// a context the destroy call does nothing.
void SdlWindow_ReleaseGl()
{
    SGpuState& g = Gpu();
    if (g.optionLent) unsetenv(kThreadedOption);
    g.optionLent = false;
    OsGpu_DestroyContext();
}

// Calling it again with a context in place changes nothing and succeeds. Embedded GL 3.0 is tried
// first and desktop 3.3 core only if that fails.
bool OsGpu_CreateContext()
{
    SGpuState& g = Gpu();
    if (g.context != nullptr) return true;
    if (SdlWindow_Get() == nullptr) {
        g.lastError = "no window";
        return false;
    }
    const bool made =
        TryContext(SDL_GL_CONTEXT_PROFILE_ES, 3, 0) || TryContext(SDL_GL_CONTEXT_PROFILE_CORE, 3, 3);
    // The option is withdrawn whether or not a context was made, so programs started later do not
    // inherit it.
    if (g.optionLent) unsetenv(kThreadedOption);
    g.optionLent = false;
    if (!made) return false;
    SDL_GL_MakeCurrent(SdlWindow_Get(), g.context);
    g.description = std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + " / " +
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    g.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    g.verticesUnsent = 0;
    // The core profile draws nothing without a vertex array object. This one stays bound for the
    // life of the context, which is what lets enabledAttributes mirror it.
    glGenVertexArrays(1, &g.vertexArray);
    glBindVertexArray(g.vertexArray);
    glEnable(GL_SCISSOR_TEST);
    // Dithering would move 8-bit colours by a unit here and there; frames keep exact values.
    glDisable(GL_DITHER);
    // Rows are tightly packed in the engine's memory. With GL's default alignment of 4, an RGB565
    // row of 3 pixels would be taken as 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g.enabledAttributes = 0;
    g.program = nullptr;
    const OsGpuHandle none[4] = {};
    // Binding the back buffer through the usual call also sets the front face, the target height
    // and the viewport, so the first draw finds them consistent.
    OsGpu_BindRenderTargets(none, 0);
    return true;
}

// Handles from before are worthless afterwards: a new context may give out the same names again,
// so every record has to go. The staging memory and the last error stay.
void OsGpu_DestroyContext()
{
    SGpuState& g = Gpu();
    if (g.context == nullptr) return;
    // Objects die with the context; the records go with them.
    g.textures.clear();
    g.programs.clear();
    g.buffers.clear();
    g.mappedBuffer = 0;
    // The record it pointed to went with programs.clear().
    g.program = nullptr;
    g.mixedFramebuffer = g.readFramebuffer = 0;
    g.unit0 = 0;
    for (OsGpuHandle& c : g.colour)
        c = 0;
    g.depth = 0;
    g.framebuffer = 0;
    SDL_GL_MakeCurrent(SdlWindow_Get(), nullptr);
    SDL_GL_DeleteContext(g.context);
    g.context = nullptr;
}

bool OsGpu_HasContext()
{
    return Gpu().context != nullptr;
}
// The text belongs to the device and holds only until the next failure replaces it; a success does
// not clear it.
const char* OsGpu_LastError()
{
    return Gpu().lastError.c_str();
}
const char* OsGpu_Describe()
{
    return Gpu().description.c_str();
}

// False without a context or when the driver refuses the interval.
bool OsGpu_SetSwapInterval(int interval)
{
    return Gpu().context != nullptr && SDL_GL_SetSwapInterval(interval) == 0;
}

void OsGpu_Present()
{
    if (Gpu().context != nullptr) SDL_GL_SwapWindow(SdlWindow_Get());
}

// Needs only the window, not a context.
bool OsGpu_GetDrawableSize(int* width, int* height)
{
    if (SdlWindow_Get() == nullptr) return false;
    SDL_GL_GetDrawableSize(SdlWindow_Get(), width, height);
    return true;
}

// The store is larger than asked for by the lead: 1000 bytes take 1016 in GL, while the record
// keeps 1000 so that range checks work in the engine's terms. The contents are undefined until
// written.
OsGpuHandle OsGpu_CreateVertexBuffer(uint32_t bytes, bool dynamic)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes) + kVertexBufferLead, nullptr,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    Gpu().buffers[buffer] = {bytes, kVertexBufferLead};
    return buffer;
}

// No lead here, because OsGpu_BindConstantBuffer binds the whole buffer and the shader's block
// starts at its first byte.
OsGpuHandle OsGpu_CreateConstantBuffer(uint32_t bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    Gpu().buffers[buffer] = {bytes, 0};
    return buffer;
}

void OsGpu_ReleaseBuffer(OsGpuHandle buffer)
{
    SGpuState& g = Gpu();
    if (buffer == 0 || g.context == nullptr) return;
    g.buffers.erase(buffer);
    // A map still open on this buffer is dropped, so a late unmap does not write to a deleted
    // name.
    if (g.mappedBuffer == buffer) g.mappedBuffer = 0;
    glDeleteBuffers(1, &buffer);
}

// Goes through the copy target and so serves vertex and constant buffers alike without touching
// their usual bindings. The caller keeps the range within the buffer; OsGpu_WriteBuffer is the one
// that checks it.
void OsGpu_UpdateBuffer(OsGpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset) + LeadOf(buffer), bytes, data);
}

// Nothing a pending draw reads is written in place: the bytes go to the buffer at the unmap,
// in order with the draws, so a discarding map needs no storage of its own either.
void* OsGpu_MapBuffer(OsGpuHandle buffer, uint32_t offset, uint32_t bytes, bool)
{
    SGpuState& g = Gpu();
    auto it = g.buffers.find(buffer);
    // Added in 64 bits, since offset 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32 bits and
    // pass. Empty ranges are refused too.
    if (it == g.buffers.end() || bytes == 0 || uint64_t(offset) + bytes > it->second.bytes) return nullptr;
    if (g.staging.size() < bytes) g.staging.resize(bytes);
    g.mappedBuffer = buffer;
    g.mappedOffset = offset;
    g.mappedBytes = bytes;
    return g.staging.data();
}

void OsGpu_UnmapBuffer(OsGpuHandle buffer)
{
    SGpuState& g = Gpu();
    // Only the buffer mapped last is accepted, and only once, as the record is cleared below.
    if (buffer == 0 || buffer != g.mappedBuffer) return;
    g.mappedBuffer = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // GL takes its copy before the call returns, so the staging memory is free for the next map at
    // once.
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(g.mappedOffset) + LeadOf(buffer), g.mappedBytes,
                    g.staging.data());
}

// Same range rule as a map, but the data goes straight from the caller's memory. On false nothing
// was written.
bool OsGpu_WriteBuffer(OsGpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes)
{
    SGpuState& g = Gpu();
    auto it = g.buffers.find(buffer);
    if (it == g.buffers.end() || bytes == 0 || uint64_t(offset) + bytes > it->second.bytes) return false;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset) + it->second.lead, bytes, data);
    return true;
}

void OsGpu_BindConstantBuffer(int slot, OsGpuHandle buffer)
{
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(slot), buffer);
}

// Builds one of the engine's own programs: both stages are compiled, linked with fixed attribute
// locations, then their blocks and samplers are bound. Any failure returns 0 with the reason in
// lastError and leaves no GL object behind.
OsGpuHandle OsGpu_CreateProgram(const SOsGpuProgramDesc& d)
{
    GLuint vs = CompileShader(GL_VERTEX_SHADER, d.vertexSource);
    GLuint ps = vs != 0 ? CompileShader(GL_FRAGMENT_SHADER, d.pixelSource) : 0;
    if (ps == 0) {
        if (vs != 0) glDeleteShader(vs);
        return 0;
    }
    std::vector<std::pair<GLuint, const char*>> attributes;
    for (int i = 0; i < d.attributeCount; i++)
        attributes.emplace_back(GLuint(d.attributes[i].index), d.attributes[i].name);
    GLuint program = LinkProgram(vs, ps, attributes);
    if (program != 0) BindProgramResources(program, d);
    return program;
}

void OsGpu_ReleaseProgram(OsGpuHandle program)
{
    SGpuState& g = Gpu();
    auto it = g.programs.find(program);
    if (it == g.programs.end()) return;
    // The program in use is let go before its record is erased; otherwise SGpuState::program would
    // point to freed memory.
    if (g.program == &it->second) {
        glUseProgram(0);
        g.program = nullptr;
    }
    g.programs.erase(it);
    glDeleteProgram(program);
}

// An unknown handle or 0 leaves no program in use, and OsGpu_Draw then returns without drawing.
void OsGpu_UseProgram(OsGpuHandle program)
{
    SGpuState& g = Gpu();
    auto it = g.programs.find(program);
    g.program = it != g.programs.end() ? &it->second : nullptr;
    glUseProgram(g.program != nullptr ? program : 0);
}

namespace {

// The game's vertex program with its main renamed and wrapped: the wrapper hands the
// position on through the same conversion as os_Clip. A #version line has to stay first;
// a #line directive keeps the compiler's line numbers those of the game's text (Mesa's
// preprocessor names the line after "#line N" N, whatever the language version).
std::string WrapGameVertexProgram(const char* text)
{
    std::string s(text);
    size_t insertAt = 0, firstLine = 1;
    const size_t start = s.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && s.compare(start, 8, "#version") == 0) {
        const size_t end = s.find('\n', start);
        // A text that is only a version line without a line end gets one, so that the insertion
        // starts on a new line.
        if (end == std::string::npos) s += '\n';
        insertAt = end == std::string::npos ? s.size() : end + 1;
        firstLine = size_t(std::count(s.begin(), s.begin() + insertAt, '\n')) + 1;
    }
    s.insert(insertAt, "#define main os_GameMain\n#line " + std::to_string(firstLine) + "\n");
    // The macro has to end before the wrapper's own main, or that would be renamed as well. The
    // depth formula takes z = 0 to -w and z = w to w, the two ends of GL's clip range.
    s += "\n#undef main\n"
         "uniform vec4 os_Target;\n"
         "void main() {\n"
         "    os_GameMain();\n"
         "    gl_Position = vec4(gl_Position.x, gl_Position.y * os_Target.x,\n"
         "                       gl_Position.z * 2.0 - gl_Position.w, gl_Position.w);\n"
         "}\n";
    return s;
}

// Looks a GL type up in the table. Vectors report their components as columns with one row,
// matrices are square, samplers are 1 by 1. On false the outputs are left untouched.
bool UniformType(GLenum type, EOsGpuUniformType* kind, int* columns, int* rows)
{
    struct SRow
    {
        GLenum gl;
        EOsGpuUniformType kind;
        int columns, rows;
    };
    static const SRow kTypes[] = {
        {GL_FLOAT, EOsGpuUniformType::Float, 1, 1},
        {GL_FLOAT_VEC2, EOsGpuUniformType::Float, 2, 1},
        {GL_FLOAT_VEC3, EOsGpuUniformType::Float, 3, 1},
        {GL_FLOAT_VEC4, EOsGpuUniformType::Float, 4, 1},
        {GL_INT, EOsGpuUniformType::Int, 1, 1},
        {GL_INT_VEC2, EOsGpuUniformType::Int, 2, 1},
        {GL_INT_VEC3, EOsGpuUniformType::Int, 3, 1},
        {GL_INT_VEC4, EOsGpuUniformType::Int, 4, 1},
        {GL_UNSIGNED_INT, EOsGpuUniformType::UInt, 1, 1},
        {GL_UNSIGNED_INT_VEC2, EOsGpuUniformType::UInt, 2, 1},
        {GL_UNSIGNED_INT_VEC3, EOsGpuUniformType::UInt, 3, 1},
        {GL_UNSIGNED_INT_VEC4, EOsGpuUniformType::UInt, 4, 1},
        {GL_BOOL, EOsGpuUniformType::Bool, 1, 1},
        {GL_BOOL_VEC2, EOsGpuUniformType::Bool, 2, 1},
        {GL_BOOL_VEC3, EOsGpuUniformType::Bool, 3, 1},
        {GL_BOOL_VEC4, EOsGpuUniformType::Bool, 4, 1},
        {GL_FLOAT_MAT2, EOsGpuUniformType::Matrix, 2, 2},
        {GL_FLOAT_MAT3, EOsGpuUniformType::Matrix, 3, 3},
        {GL_FLOAT_MAT4, EOsGpuUniformType::Matrix, 4, 4},
        {GL_SAMPLER_2D, EOsGpuUniformType::Sampler, 1, 1},
        {GL_SAMPLER_3D, EOsGpuUniformType::Sampler, 1, 1},
        {GL_SAMPLER_CUBE, EOsGpuUniformType::Sampler, 1, 1},
        {GL_SAMPLER_2D_SHADOW, EOsGpuUniformType::Sampler, 1, 1},
        {GL_SAMPLER_2D_ARRAY, EOsGpuUniformType::Sampler, 1, 1},
        {GL_INT_SAMPLER_2D, EOsGpuUniformType::Sampler, 1, 1},
        {GL_UNSIGNED_INT_SAMPLER_2D, EOsGpuUniformType::Sampler, 1, 1},
    };
    for (const SRow& r : kTypes) {
        if (r.gl != type) continue;
        *kind = r.kind;
        *columns = r.columns;
        *rows = r.rows;
        return true;
    }
    return false;
}

} // namespace

// Builds a program from complete shader texts that carry their own version lines; only the vertex
// text is wrapped. When 0 is returned, failedStage is 0 for the vertex stage and 1 for the pixel
// stage or the link, except that a missing device also leaves it 0. After a success it means
// nothing.
OsGpuHandle OsGpu_CreateGameProgram(const char* vertexText, const char* pixelText,
                                    const char* const* attributes, int attributeCount, int* failedStage)
{
    SGpuState& g = Gpu();
    *failedStage = 0;
    if (g.context == nullptr) {
        g.lastError = "no device";
        return 0;
    }
    const std::string vertex = WrapGameVertexProgram(vertexText);
    GLuint vs = CompileText(GL_VERTEX_SHADER, vertex.c_str());
    if (vs == 0) return 0;
    *failedStage = 1;
    GLuint ps = CompileText(GL_FRAGMENT_SHADER, pixelText);
    if (ps == 0) {
        glDeleteShader(vs);
        return 0;
    }
    std::vector<std::pair<GLuint, const char*>> bound;
    // The position in the list is the attribute's location, so a null entry leaves a gap rather
    // than moving the later ones down. The limit of 16 matches the arrays OsGpu_Draw switches.
    for (int i = 0; i < attributeCount && i < 16; i++)
        if (attributes[i] != nullptr) bound.emplace_back(GLuint(i), attributes[i]);
    return LinkProgram(vs, ps, bound);
}

// Counts every active uniform, the os_Target added by the wrapper included. Indices for
// OsGpu_GetUniform run from 0 to this count minus one.
int OsGpu_GetUniformCount(OsGpuHandle program)
{
    if (Gpu().programs.count(program) == 0) return 0;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    return count;
}

bool OsGpu_GetUniform(OsGpuHandle program, int index, SOsGpuUniform* out)
{
    if (Gpu().programs.count(program) == 0) return false;
    GLint size = 0;
    GLenum type = 0;
    GLsizei length = 0;
    glGetActiveUniform(program, GLuint(index), sizeof out->name, &length, &size, &type, out->name);
    // GL writes no name for an index out of range, so the length stays 0.
    if (length <= 0) return false;
    // GL names an array by its first element: "lights[0]" has length 9 and is cut to "lights". The
    // bare name still finds the location of element 0.
    const bool array = length > 3 && std::strcmp(out->name + length - 3, "[0]") == 0;
    if (array) out->name[length - 3] = '\0';
    if (!UniformType(type, &out->type, &out->columns, &out->rows)) {
        out->type = EOsGpuUniformType::Other;
        out->columns = out->rows = 1;
    }
    // 0 marks a uniform that is no array, which keeps it apart from an array of one element.
    out->elements = array ? size : 0;
    out->location = glGetUniformLocation(program, out->name);
    return true;
}

int OsGpu_GetUniformLocation(OsGpuHandle program, const char* name)
{
    return Gpu().programs.count(program) != 0 ? glGetUniformLocation(program, name) : -1;
}

int OsGpu_GetAttributeLocation(OsGpuHandle program, const char* name)
{
    return Gpu().programs.count(program) != 0 ? glGetAttribLocation(program, name) : -1;
}

// Writes to the program in use, which must be the one the location came from. The values are read
// as floats, signed or unsigned integers according to the type; Bool, Sampler and the remaining
// kinds go as signed integers.
void OsGpu_SetUniform(EOsGpuUniformType type, int location, int columns, int count, const void* values)
{
    const auto* f = static_cast<const GLfloat*>(values);
    const auto* i = static_cast<const GLint*>(values);
    const auto* u = static_cast<const GLuint*>(values);
    const int row = type == EOsGpuUniformType::Float ? 0 : (type == EOsGpuUniformType::UInt ? 2 : 1);
    // Type row and column count become one number: UInt with 3 columns is 2 * 4 + 3 = 11,
    // glUniform3uiv. Column counts outside 1..4 are taken as 4, so the default case is reached
    // only by 12.
    switch (row * 4 + (columns >= 1 && columns <= 4 ? columns : 4)) {
    case 1:
        glUniform1fv(location, count, f);
        break;
    case 2:
        glUniform2fv(location, count, f);
        break;
    case 3:
        glUniform3fv(location, count, f);
        break;
    case 4:
        glUniform4fv(location, count, f);
        break;
    case 5:
        glUniform1iv(location, count, i);
        break;
    case 6:
        glUniform2iv(location, count, i);
        break;
    case 7:
        glUniform3iv(location, count, i);
        break;
    case 8:
        glUniform4iv(location, count, i);
        break;
    case 9:
        glUniform1uiv(location, count, u);
        break;
    case 10:
        glUniform2uiv(location, count, u);
        break;
    case 11:
        glUniform3uiv(location, count, u);
        break;
    default:
        glUniform4uiv(location, count, u);
        break;
    }
}

// GL expects matrices column by column, so row-major ones are transposed as they are sent. Any
// side other than 2 or 3 is taken as 4.
void OsGpu_SetUniformMatrices(int location, int side, int count, bool rowMajor, const float* v)
{
    const GLboolean transpose = rowMajor ? GL_TRUE : GL_FALSE;
    if (side == 2)
        glUniformMatrix2fv(location, count, transpose, v);
    else if (side == 3)
        glUniformMatrix3fv(location, count, transpose, v);
    else
        glUniformMatrix4fv(location, count, transpose, v);
}

// Draws from one vertex buffer with the program in use; without a program, buffer or vertices it
// does nothing. The attribute pointers are set for each draw, and the enabled arrays are then
// brought in line with the layout.
void OsGpu_Draw(EOsGpuTopology topology, const SOsGpuLayout& layout, OsGpuHandle buffer, uint32_t stride,
                uint32_t offset, uint32_t count)
{
    SGpuState& g = Gpu();
    if (g.program == nullptr || buffer == 0 || count == 0) return;
    // Texture targets are drawn with y negated, the back buffer as it is. The value is sent only
    // when this program last had the other one, so a run of draws to one kind of target costs a
    // single uniform call.
    float flip = g.targetIsTexture ? -1.0f : 1.0f;
    if (g.program->flip != flip && g.program->targetLocation >= 0) {
        glUniform4f(g.program->targetLocation, flip, 0.0f, 0.0f, 0.0f);
        g.program->flip = flip;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // With offset 64 and a lead of 16, an element at offset 12 is read from byte 64 + 16 + 12 =
    // 92. GL takes this byte offset in the guise of a pointer.
    const uintptr_t start = uintptr_t(offset) + LeadOf(buffer);
    uint32_t enabled = 0;
    for (int i = 0; i < layout.count; i++) {
        const SOsGpuElement& e = layout.elements[i];
        const void* at = reinterpret_cast<const void*>(start + e.offset);
        if (e.format == EOsGpuFormat::UNorm8x4 || e.format == EOsGpuFormat::UByte4)
            glVertexAttribPointer(GLuint(e.location), 4, GL_UNSIGNED_BYTE,
                                  e.format == EOsGpuFormat::UNorm8x4 ? GL_TRUE : GL_FALSE, GLsizei(stride),
                                  at);
        else
            glVertexAttribPointer(GLuint(e.location), int(e.format) + 1, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                  at);
        enabled |= 1u << e.location;
    }
    // An array left enabled from an earlier layout could make GL read past the end of a buffer, so
    // those not in this layout are switched off.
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
    // The offset is already in the attribute pointers, so the first vertex is 0. A topology
    // outside the table is drawn as points.
    glDrawArrays(mode >= 1 && mode <= 5 ? kModes[mode] : GL_POINTS, 0, GLsizei(count));
    // Vertices are counted only when the driver is threaded. Four draws of 1024 reach the limit,
    // the queue is flushed and the count starts again.
    if (g.threaded && (g.verticesUnsent += count) >= kVerticesPerHandOver) {
        glFlush();
        g.verticesUnsent = 0;
    }
}

// Makes storage for every level but fills only level 0, from pixels if given; the other levels
// wait for OsGpu_UpdateTexture. A render target also gets its framebuffer. The depth-stencil
// request is ignored for other textures. On failure it returns 0 and frees what it made.
OsGpuHandle OsGpu_CreateTexture(const SOsGpuTextureDesc& d, const void* pixels)
{
    SGpuState& g = Gpu();
    if (g.context == nullptr || d.width <= 0 || d.height <= 0 || d.levels < 1) return 0;
    STexture t;
    t.width = d.width;
    t.height = d.height;
    t.format = d.format;
    const SPixelFormat f = PixelFormat(d.format);
    // The check after the loop must see only errors from this texture's storage.
    DrainErrors();
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    // The texture stays complete whatever mip filter a sampler asks for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, d.levels - 1);
    int w = d.width, h = d.height;
    for (int level = 0; level < d.levels; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, f.internal, w, h, 0, f.format, f.type,
                     level == 0 ? pixels : nullptr);
        // Each level halves, rounding down but never below 1: 10 by 4 goes on as 5 by 2, 2 by 1, 1
        // by 1. GL treats the texture as incomplete if a level has any other size.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (glGetError() != GL_NO_ERROR) {
        g.lastError = "texture storage could not be made";
        glDeleteTextures(1, &t.texture);
        glBindTexture(GL_TEXTURE_2D, g.unit0);
        return 0;
    }
    if (d.renderTarget) {
        if (d.depthStencil) glGenRenderbuffers(1, &t.depthStencil);
        if (!MakeFramebuffer(t)) {
            DeleteTextureObjects(t);
            glBindTexture(GL_TEXTURE_2D, g.unit0);
            return 0;
        }
    }
    g.textures[t.texture] = t;
    // Uploads bind to the active unit, stage 0: it gets back what the engine bound there.
    glBindTexture(GL_TEXTURE_2D, g.unit0);
    return t.texture;
}

// A texture that is part of the current target set takes the whole set with it: the back buffer is
// bound first, so no draw goes to a framebuffer that is about to be deleted.
void OsGpu_ReleaseTexture(OsGpuHandle texture)
{
    SGpuState& g = Gpu();
    auto it = g.textures.find(texture);
    if (it == g.textures.end()) return;
    bool bound = g.depth == texture;
    for (OsGpuHandle c : g.colour)
        bound = bound || c == texture;
    if (bound) {
        const OsGpuHandle none[4] = {};
        OsGpu_BindRenderTargets(none, 0);
    }
    DeleteTextureObjects(it->second);
    // Otherwise the next upload would bind the dead name to stage 0 again.
    if (g.unit0 == texture) g.unit0 = 0; // deleting a bound texture unbinds it
    g.textures.erase(it);
}

// Replaces a rectangle of one level. rowPixels is the length of a source row in pixels, for
// copying out of a larger image; 0 means the rows follow each other directly.
void OsGpu_UpdateTexture(OsGpuHandle texture, int level, int x, int y, int width, int height,
                         const void* pixels, int rowPixels)
{
    const STexture* t = FindTexture(texture);
    if (t == nullptr || width <= 0 || height <= 0) return;
    const SPixelFormat f = PixelFormat(t->format);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (rowPixels != 0 && rowPixels != width) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.format, f.type, pixels);
    // The row length is global GL state, and left set it would skew every later upload.
    if (rowPixels != 0 && rowPixels != width) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, Gpu().unit0);
}

void OsGpu_BindTexture(int stage, OsGpuHandle texture)
{
    // Unknown or released handles unbind the stage.
    const GLuint name = FindTexture(texture) != nullptr ? texture : 0;
    if (stage == 0) Gpu().unit0 = name;
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glBindTexture(GL_TEXTURE_2D, name);
    // The active unit returns to stage 0, because uploads bind there and restore only unit0.
    glActiveTexture(GL_TEXTURE0);
}

int OsGpu_GetMaxTextureSize()
{
    GLint size = 0;
    if (Gpu().context != nullptr) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// Chooses the framebuffer for a target set and everything that depends on it: row order, front
// face, height and what a clear covers. Handles that are not on record count as 0, and a set with
// nothing left selects the back buffer. The depth handle names a texture whose depth-stencil
// buffer is to be used.
void OsGpu_BindRenderTargets(const OsGpuHandle colour[4], OsGpuHandle depth)
{
    SGpuState& g = Gpu();
    const STexture* first = nullptr;
    for (int i = 0; i < 4; i++) {
        g.colour[i] = FindTexture(colour[i]) != nullptr ? colour[i] : 0;
        if (first == nullptr) first = FindTexture(g.colour[i]);
    }
    const STexture* owner = FindTexture(depth);
    g.depth = owner != nullptr ? depth : 0;
    if (first == nullptr) first = owner;
    if (first == nullptr) {
        g.framebuffer = 0;
        g.targetIsTexture = false;
        // Taken when the back buffer is bound, so a new window size takes effect at the next bind.
        g.targetHeight = BackBufferHeight();
        g.colourCount = 1;
        g.targetHasDepth = false;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFrontFace(GL_CW);
    } else {
        const STexture* zero = FindTexture(g.colour[0]);
        // The texture's own framebuffer serves only if its depth-stencil buffer is wanted too or
        // it has none. Texture A with a depth buffer but bound with depth 0 goes to the mixed one,
        // as its own would let draws test and write that depth.
        bool single = zero != nullptr && zero->framebuffer != 0 && g.colour[1] == 0 && g.colour[2] == 0 &&
                      g.colour[3] == 0 &&
                      (g.depth == g.colour[0] || (g.depth == 0 && zero->depthStencil == 0));
        g.colourCount = 1;
        g.framebuffer = single ? zero->framebuffer : MixedFramebuffer(g.colour, owner, &g.colourCount);
        g.targetIsTexture = true;
        // The first colour target sets the height, or the depth texture when there is no colour
        // target.
        g.targetHeight = first->height;
        g.targetHasDepth = owner != nullptr && owner->depthStencil != 0;
        glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
        glFrontFace(GL_CCW); // the flip mirrors the winding
    }
    ApplyViewportAndScissor();
}

// Reads a rectangle as RGBA bytes with the top row first, from a texture or, for handle 0, from
// the back buffer. The out memory must hold width * height * 4 bytes. False means a bad argument
// or a GL error.
bool OsGpu_ReadPixels(OsGpuHandle texture, int x, int y, int width, int height, void* out)
{
    SGpuState& g = Gpu();
    if (g.context == nullptr || width <= 0 || height <= 0) return false;
    const STexture* t = FindTexture(texture);
    if (texture != 0 && t == nullptr) return false;
    DrainErrors();
    if (t == nullptr) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The y position is turned round as in ToGl: with 600 rows, the top 100 start at GL row
        // 500.
        glReadPixels(x, BackBufferHeight() - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        // The back buffer counts rows from the bottom.
        auto* bytes = static_cast<unsigned char*>(out);
        size_t row = size_t(width) * 4;
        std::vector<unsigned char> swap(row);
        // Rows are swapped in pairs from the outside in; with an odd height the middle row is
        // already in place.
        for (int i = 0; i < height / 2; i++) {
            unsigned char* a = bytes + size_t(i) * row;
            unsigned char* b = bytes + size_t(height - 1 - i) * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    } else if (t->framebuffer != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
        ReadBound(*t, x, y, width, height, out);
    } else {
        if (g.readFramebuffer == 0) glGenFramebuffers(1, &g.readFramebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
        ReadBound(*t, x, y, width, height, out);
        // Detached at once, since an attachment would keep the texture's memory alive after its
        // release.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    // Only the read binding was moved, so the draws' target was never disturbed.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.framebuffer);
    return glGetError() == GL_NO_ERROR;
}

// Clears the whole of the bound targets whatever the scissor is. The stencil is cleared to 0 along
// with the depth. The masks opened here stay open until OsGpu_SetBlend and OsGpu_SetDepthStencil
// set them again.
void OsGpu_Clear(const float* colour, bool clearColour, bool clearDepth, float depth)
{
    SGpuState& g = Gpu();
    // Masks first: a clear writes only what they let through.
    glDisable(GL_SCISSOR_TEST);
    if (clearColour) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The back buffer has no handle in colour[0], hence the test for it; in a texture set,
        // empty slots are passed over.
        for (int i = 0; i < g.colourCount; i++)
            if (!g.targetIsTexture || g.colour[i] != 0) glClearBufferfv(GL_COLOR, i, colour);
    }
    if (clearDepth && g.targetHasDepth) {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, 0);
    }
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
    // The constant colour is black with alpha 0, so the constant factor acts as zero and its
    // inverse as one.
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 leaves the target's
    // alpha alone.
    glColorMask((d.writeMask & 1) != 0, (d.writeMask & 2) != 0, (d.writeMask & 4) != 0,
                (d.writeMask & 8) != 0);
}

// With the depth test disabled GL writes no depth either, whatever depthWrite says.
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

// Front and back are meant as the engine sees them; OsGpu_BindRenderTargets turns the winding with
// the target, so nothing here depends on it.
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
    // Anisotropic filtering overrides the separate choices: magnification is linear and
    // minification blends within and between levels.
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
    // Embedded GL 3.0 has no bias on samplers, so it is left out there.
    if (!Gpu().es) glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.lodBias);
    // Without the extension the sampler stays plainly trilinear. Values below 1 are an error in
    // GL, so 1 is the least sent.
    if (Gpu().anisotropy && d.anisotropic)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            float(d.maxAnisotropy < 1 ? 1 : d.maxAnisotropy));
    return sampler;
}

void OsGpu_ReleaseSampler(OsGpuHandle sampler)
{
    if (sampler != 0 && Gpu().context != nullptr) glDeleteSamplers(1, &sampler);
}

// A bound sampler overrides the texture's own filter and wrap settings on that stage; 0 brings
// those back.
void OsGpu_BindSampler(int stage, OsGpuHandle sampler)
{
    glBindSampler(GLuint(stage), sampler);
}

// The rectangle is kept, so a later change of target converts it again without the engine having
// to repeat the call.
void OsGpu_SetViewport(int x, int y, int width, int height)
{
    Gpu().viewport = {x, y, width, height};
    ApplyViewportAndScissor();
}

// The scissor test is always on for draws, so this rectangle limits each of them.
void OsGpu_SetScissor(int x, int y, int width, int height)
{
    Gpu().scissor = {x, y, width, height};
    ApplyViewportAndScissor();
}
