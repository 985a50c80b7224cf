// os_machine.cpp: the machine identity from the systemd (or D-Bus) machine id file.
#include "os/os_machine.h"

#include <cstdio>
#include <cstring>

namespace {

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

} // namespace

std::string OsMachine_GetId()
{
    std::string id = ReadFirstLine("/etc/machine-id");
    if (id.empty()) id = ReadFirstLine("/var/lib/dbus/machine-id");
    return id;
}
