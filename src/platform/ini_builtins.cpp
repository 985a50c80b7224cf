// ini_builtins.cpp: the current document lives in g_IniFile. Opening another one, closing
// it, or the end of the game writes it back when it was changed, so no change is lost.
#include "platform/ini_builtins.h"

#include "platform/ini_file.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Owns the open document; null means none is open. The handlers below share it, so at most one
// document exists at a time.
IniFile* g_IniFile = nullptr;

// ToText is called only for its side effect: it saves a changed, named document. The returned text
// is not needed and is freed at once. This has to come before the delete, because the destructor
// frees memory without saving.
void CloseCurrent()
{
    if (g_IniFile == nullptr) return;
    MemoryManager::Free(g_IniFile->ToText());
    delete g_IniFile;
    g_IniFile = nullptr;
}

// Handlers test this after the argument count, so a call with a wrong count does not also raise
// the missing-document error.
bool HaveDocument(const char* message)
{
    if (g_IniFile != nullptr) return true;
    KVError("%s", message);
    return false;
}

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

} // namespace

// The document made here has no name, so ToText never writes it to the save area; its changes
// reach the game only through the text that F_IniClose returns.
void F_IniOpenFromString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* text = KVGetString(args, 0);
    CloseCurrent();
    g_IniFile = new IniFile();
    g_IniFile->LoadFromString(text);
}

void F_IniOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* name = KVGetString(args, 0);
    // Returning before CloseCurrent keeps the present document open when the name is null or
    // empty.
    if (name == nullptr || *name == '\0') return;
    // Closing first saves the old document before the new one is read, so reopening the same file
    // sees the changes just made.
    CloseCurrent();
    g_IniFile = new IniFile(name, true);
}

void F_IniClose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 0)) return;
    if (g_IniFile == nullptr) {
        RValue_SetString(&result, nullptr);
        return;
    }
    // Besides building the result, this saves a changed document. The buffer is freed below, so
    // the result must hold its own copy by then.
    char* text = g_IniFile->ToText();
    RValue_SetString(&result, text);
    MemoryManager::Free(text);
    delete g_IniFile;
    g_IniFile = nullptr;
}

void F_IniReadString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3) || !HaveDocument(kReadError)) return;
    const char* section = KVGetString(args, 0);
    const char* key = KVGetString(args, 1);
    if (const IniKey* found = g_IniFile->Find(section, key)) {
        RValue_SetString(&result, found->value);
        return;
    }
    // The default may be of a type other than string, so it is printed to text. The buffer starts
    // null with capacity 0, is allocated by the print call and is freed here.
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, &args[2]);
    RValue_SetString(&result, buffer != nullptr ? buffer : "");
    MemoryManager::Free(buffer);
}

void F_IniReadReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    const double fallback = KVGetReal(args, 2);
    // Set before the document check, so the caller gets the fallback even when no document is
    // open.
    RValue_SetReal(&result, fallback);
    if (!HaveDocument(kReadError)) return;
    const char* section = KVGetString(args, 0);
    const char* key = KVGetString(args, 1);
    // atof reads a leading number: "12abc" gives 12, and text without a number gives 0, not the
    // fallback.
    if (const IniKey* found = g_IniFile->Find(section, key)) RValue_SetReal(&result, std::atof(found->value));
}

void F_IniWriteString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3) || !HaveDocument(kWriteError)) return;
    const char* section = KVGetString(args, 0);
    const char* key = KVGetString(args, 1);
    g_IniFile->WriteString(section, key, KVGetString(args, 2));
}

void F_IniWriteReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3) || !HaveDocument(kWriteError)) return;
    const char* section = KVGetString(args, 0);
    const char* key = KVGetString(args, 1);
    char text[256];
    // %f keeps six decimals: 0.5 is stored as "0.500000" and 0.0000001 as "0.000000".
    std::snprintf(text, sizeof text, "%f", KVGetReal(args, 2));
    g_IniFile->WriteString(section, key, text);
}

void F_IniKeyExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2) || !HaveDocument(kReadError)) return;
    const char* section = KVGetString(args, 0);
    const char* key = KVGetString(args, 1);
    // Only presence counts, so a key with an empty value gives 1.
    RValue_SetReal(&result, g_IniFile->Find(section, key) != nullptr ? 1.0 : 0.0);
}

void F_IniSectionExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1) || !HaveDocument(kReadError)) return;
    RValue_SetReal(&result, g_IniFile->FindSection(KVGetString(args, 0)) != nullptr ? 1.0 : 0.0);
}

void F_IniKeyDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2) || !HaveDocument(kChangeError)) return;
    const char* section = KVGetString(args, 0);
    // With duplicate keys this removes just the last one, and the one before it becomes visible to
    // reads.
    g_IniFile->DeleteKey(section, KVGetString(args, 1));
}

void F_IniSectionDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1) || !HaveDocument(kChangeError)) return;
    g_IniFile->DeleteSection(KVGetString(args, 0));
}

void IniFunctions_CloseAll()
{
    CloseCurrent();
}
