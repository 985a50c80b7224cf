// json_fuzz.cpp: JSON texts as json_parse and json_decode read them (a save file, a server's
// answer). Whatever the text, reading and printing it back must not fail, and the printed
// text is JSON this reader takes: it parses to a value whose text is as long (the members
// of a struct may come out in another order).
#include "fuzz_setup.h"
#include "platform/json_builtins.h"
#include "platform/json_value.h"
#include "platform/memory_manager.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The JSON text of a value, "" when the value cannot be printed.
std::string Printed(const RValue& value)
{
    json_object* json = JSON_FromValue(&value);
    std::string text = json_object_to_json_string(json);
    json_object_put(json);
    return text;
}

// json_parse, then json_stringify; false when the text does not parse.
bool ParseAndPrint(const std::string& text, std::string* printed)
{
    RValue value = RValue_MakeUndefined();
    const bool parsed = JSON_ParseToValue(&value, text.c_str());
    if (parsed) *printed = Printed(value);
    RValue_Free(&value);
    return parsed;
}

void Decode(const std::string& text)
{
    RValue argument = RValue_MakeUndefined();
    RValue_SetString(&argument, text.c_str());
    RValue map = RValue_MakeUndefined();
    F_JsonDecode(map, nullptr, nullptr, 1, &argument);
    if (map.real >= 0) {
        char* encoded = nullptr;
        JSON_EncodeDsMap(int32_t(map.real), &encoded);
        MemoryManager::Free(encoded);
    }
    RValue_Free(&argument);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string once;
    if (ParseAndPrint(text.c_str(), &once)) {
        std::string twice;
        if (!ParseAndPrint(once, &twice) || twice.size() != once.size()) {
            std::fprintf(stderr, "printed: %s\nprinted again: %s\n", once.c_str(), twice.c_str());
            std::abort();
        }
    }
    Decode(text.c_str());
    FuzzSetup_ReleaseAll();
    return 0;
}
