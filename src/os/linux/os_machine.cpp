// os_machine.cpp: the machine id file of systemd (or D-Bus), the kernel release, the user's
// locale (SDL's preferred locales, else the locale variables) and the network interfaces.
#include "os/os_machine.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace {

// Answers questions about the machine and its user, reading the sources afresh on each call and
// keeping nothing between calls. Sources are tried in order: a second id file when the first gives
// nothing, and the environment when SDL names no language. Where nothing answers, the result is an
// empty string, -1 or false instead of an error. Language and region each run the whole UserLocale
// lookup and take one half of it.
std::string ReadFirstLine(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return {};
    char line[128] = {};
    if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
    std::fclose(f);
    line[std::strcspn(line, "\r\n")] = '\0';
    return line;
}

struct SLocale
{
    std::string language;
    std::string country;
};

// "en_US.UTF-8@euro" -> en, US. "C" and "POSIX" name no language.
SLocale ParseLocaleVariable()
{
    // The first variable that is set and not empty decides, even when it names no language:
    // LC_ALL=C with LANG=de_DE gives an empty locale.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        const std::string text = value;
        if (text == "C" || text == "POSIX" || text.compare(0, 2, "C.") == 0) return {};
        const size_t end = text.find_first_of(".@");
        const std::string tag = text.substr(0, end);
        const size_t cut = tag.find_first_of("_-");
        // Without a separator cut is npos, so substr keeps the whole tag: "eo" gives language eo
        // and no country.
        return {tag.substr(0, cut), cut == std::string::npos ? std::string() : tag.substr(cut + 1)};
    }
    return {};
}

SLocale UserLocale()
{
    SLocale locale;
    if (SDL_Locale* list = SDL_GetPreferredLocales()) {
        if (list[0].language != nullptr) {
            locale.language = list[0].language;
            locale.country = list[0].country != nullptr ? list[0].country : "";
        }
        // The strings belong to the list, so they had to be copied before this.
        SDL_free(list);
    }
    return locale.language.empty() ? ParseLocaleVariable() : locale;
}

} // namespace

std::string OsMachine_GetId()
{
    std::string id = ReadFirstLine("/etc/machine-id");
    if (id.empty()) id = ReadFirstLine("/var/lib/dbus/machine-id");
    return id;
}

int OsMachine_GetVersion()
{
    utsname name;
    if (uname(&name) != 0) return -1;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return -1;
    // A release of "6.8.0-45-generic" scans as 6 and 8 and gives 6 * 65536 + 8 = 393224.
    return major * 65536 + minor;
}

std::string OsMachine_GetLanguage()
{
    return UserLocale().language;
}

std::string OsMachine_GetRegion()
{
    return UserLocale().country;
}

bool OsMachine_IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (const ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
        // An interface can be listed without an address, so the null test must come before
        // sa_family is read.
        if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        // One IPv4 or IPv6 address on a running interface is enough; whether anything can be
        // reached through it is not tested.
        connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}
