// os_library.cpp: dlopen, dlsym and dlclose. RTLD_LOCAL keeps one extension's symbols from
// satisfying another's; RTLD_NOW reports a missing dependency at load time, not mid-call.
#include "os/os_library.h"

#include <dlfcn.h>

void* OsLibrary_Open(const char* path, std::string* error)
{
    dlerror();
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char* message = dlerror();
        *error = message != nullptr ? message : "";
    }
    return library;
}

void* OsLibrary_Symbol(void* library, const char* name)
{
    return library != nullptr && name != nullptr ? dlsym(library, name) : nullptr;
}

void OsLibrary_Close(void* library)
{
    if (library != nullptr) dlclose(library);
}

int OsLibrary_OwnMachine()
{
#if defined(__x86_64__)
    return 62;
#elif defined(__aarch64__)
    return 183;
#elif defined(__i386__)
    return 3;
#elif defined(__arm__)
    return 40;
#else
    return 0;
#endif
}
