// extension_fixture.h: a game folder and save area (FileAreaTest) with the "Kivo.." and
// "Misc.." rows registered, the test extension library at hand to copy under any name, and
// the async events that posted work leaves, collected as (event, map text) pairs.
#pragma once

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "extension/kivo_functions.h"
#include "extension/os_services.h"
#include "extension/other_targets.h"
#include "net/request_context.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/function_table.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct SPostedEvent
{
    int32_t event;
    std::map<std::string, std::string> texts; // the map's keys and their values as text
};

inline void RecordPosted(int32_t event, int32_t map, void* user)
{
    SPostedEvent posted{event, {}};
    if (CDS_Map* m = DsMap_Get(map)) {
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
            const RValue& v = n->pair.value;
            posted.texts[n->pair.key.str->Text()] =
                RValue_Kind(v) == VALUE_STRING
                    ? (v.str != nullptr && v.str->Text() != nullptr ? v.str->Text() : "")
                    : std::to_string(v.real);
        }
    }
    static_cast<std::vector<SPostedEvent>*>(user)->push_back(posted);
}

// Every event posted since the last call, in posting order.
inline std::vector<SPostedEvent> TakePostedEvents()
{
    std::vector<SPostedEvent> events;
    HttpReq_ProcessPending(RecordPosted, &events);
    return events;
}

class ExtensionTest : public BuiltinCallTest
{
  protected:
    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        Function_FreeTable();
        KivoFunctions_RegisterBuiltins();
        Win8_RegisterBuiltins();
        OS_RegisterWindowBuiltins();
        OS_RegisterClipboardBuiltins();
        TakePostedEvents();
    }

    void TearDown() override
    {
        TakePostedEvents();
        Function_FreeTable();
        DS_FreeAll();
        GC_FreeAll();
        BuiltinCallTest::TearDown();
    }

    // A fresh copy of the test library (its own instance once loaded) at `path`.
    static void CopyLibrary(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(LUMENO_TEST_EXTENSION, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static double Real(const RValue& value)
    {
        return RValue_Kind(value) == VALUE_REAL ? value.real : -12345.0;
    }
};
