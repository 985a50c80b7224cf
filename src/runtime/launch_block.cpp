// launch_block.cpp: the block lives in an anonymous memory file (memfd) made without
// close-on-exec, so a copy spawned by game_change inherits the descriptor; its number
// travels in the environment as hexadecimal text.
#include "runtime/launch_block.h"

#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SharedLumenoBlock MakeInitial();
SharedLumenoBlock g_LocalBlock = MakeInitial();

} // namespace

// The process-local block serves until SharedLumenoBlock_Init runs, so readers never see null.
SharedLumenoBlock* g_SharedBlock = &g_LocalBlock;
bool g_SharedBlockShared = false;
bool g_SharedBlockCreated = true;

namespace {

constexpr const char* kHandleVariable = "VARNIX_LUMENO_BLOCK_HANDLE";

int g_BlockFd = -1;

SharedLumenoBlock MakeInitial()
{
    SharedLumenoBlock b{};
    b.clientWidth = b.outerWidth = 640;
    b.clientHeight = b.outerHeight = 480;
    b.restoreWidth = b.restoreHeight = -1;
    b.minWidth = b.maxWidth = b.minHeight = b.maxHeight = -1;
    b.focus = 1;
    return b;
}

void UseLocal()
{
    g_LocalBlock = SharedLumenoBlock_Initial();
    g_SharedBlock = &g_LocalBlock;
}

void* MapBlock(int fd)
{
    void* p = mmap(nullptr, sizeof(SharedLumenoBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void CreateBlock()
{
    int fd = memfd_create("SharedLumenoBlock", 0);
    if (fd < 0 || ftruncate(fd, sizeof(SharedLumenoBlock)) != 0) {
        g_DebugConsole->Output("Unable to create file mapping for SharedLumenoBlock (error %u), "
                               "game_change() will be unavailable\n",
                               unsigned(errno));
        if (fd >= 0) close(fd);
        UseLocal();
        return;
    }
    void* p = MapBlock(fd);
    if (p == nullptr) {
        g_DebugConsole->Output("Unable to map SharedLumenoBlock (error %u), game_change() will "
                               "be unavailable\n",
                               unsigned(errno));
        close(fd);
        UseLocal();
        return;
    }
    g_BlockFd = fd;
    g_SharedBlock = static_cast<SharedLumenoBlock*>(p);
    *g_SharedBlock = SharedLumenoBlock_Initial();
    g_SharedBlockShared = true;
    g_SharedBlockCreated = true;
}

// The variable is outside input: only a descriptor that names a memory file large enough
// for the block is mapped, so a stray value can neither map another file nor fault on
// access past its end.
int ParseHandle(const char* text, int* fd)
{
    if (std::strlen(text) == 0 || std::strlen(text) > 32) return EINVAL;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 16);
    if (errno != 0 || end == text || *end != '\0' || value > 0x7FFFFFFF) return EINVAL;
    struct stat st;
    if (fstat(int(value), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(SharedLumenoBlock))) return EINVAL;
    *fd = int(value);
    return 0;
}

} // namespace

const SharedLumenoBlock& SharedLumenoBlock_Initial()
{
    static const SharedLumenoBlock initial = MakeInitial();
    return initial;
}

void SharedLumenoBlock_Init()
{
    g_SharedBlockShared = false;
    const char* value = std::getenv(kHandleVariable);
    if (value == nullptr) {
        CreateBlock();
        return;
    }
    int fd = -1;
    int error = ParseHandle(value, &fd);
    void* p = error == 0 ? MapBlock(fd) : nullptr;
    if (p == nullptr) {
        g_DebugConsole->Output("Unable to map inherited SharedLumenoBlock (error %u)!\n",
                               unsigned(error != 0 ? error : errno));
        std::exit(1);
    }
    g_BlockFd = fd;
    g_SharedBlock = static_cast<SharedLumenoBlock*>(p);
    g_SharedBlockShared = true;
    g_SharedBlockCreated = false;
    unsetenv(kHandleVariable);
}

void SharedLumenoBlock_Publish()
{
    if (!g_SharedBlockShared) return;
    char text[33];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(g_BlockFd));
    setenv(kHandleVariable, text, 1);
}

void SharedLumenoBlock_Unpublish()
{
    unsetenv(kHandleVariable);
}

void SharedLumenoBlock_Free()
{
    if (g_SharedBlockShared) {
        munmap(g_SharedBlock, sizeof(SharedLumenoBlock));
        close(g_BlockFd);
        g_BlockFd = -1;
        g_SharedBlockShared = false;
    }
    UseLocal();
}
