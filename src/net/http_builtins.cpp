// http_builtins.cpp: the http_* built-ins. Each starts a request on a worker and returns its
// id; the finished request comes back through one of the result callbacks below, which
// turn it into the map of the asynchronous HTTP event. Response bodies are sized, never
// zero-terminated, so every reader takes the data with its size.
#include "net/http_builtins.h"

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_value.h"
#include "net/http_request.h"
#include "os/os_file.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Starts HTTP requests for scripts and turns their finished contexts into event maps. A built-in
// checks its arguments, starts a request with a result callback and returns the id, or -1 when
// nothing was started. Later the callback receives the filled context, stores or copies the body
// and reports the same id, by which a script matches answer to request. What a callback needs by
// then travels in the user data: nothing for text, an owned path for files, a buffer index for
// buffers.
const char* const kNoText = nullptr;

// The old value is released first, because the result is written twice in a successful call: -1 by
// Begin, then the id.
void SetReal(RValue& result, double d)
{
    RValue_Free(&result);
    result = RValue_MakeReal(d);
}

// The comparison is case-sensitive and covers the scheme only; a refused URL leaves the -1 from
// Begin as the result.
bool IsHttpUrl(const char* url)
{
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// Starts a request whose arguments passed the checks; the request's id is the result.
bool Begin(RValue& result, int argc, int want)
{
    // Stored before any check, so each early return in the callers already has its answer.
    SetReal(result, -1);
    // From here on HTTP_Tick prints the errors of failed requests.
    g_HttpInUse = true;
    return argc == want || KVCheckArgCount(argc, want);
}

// Builds the string from pointer and size, as the data has no terminator; null data or a size of
// zero gives an empty string.
std::string Body(const HTTP_REQ_CONTEXT* context)
{
    const int32_t size = context->m_dataSize;
    return context->m_pData != nullptr && size > 0
               ? std::string(reinterpret_cast<char*>(context->m_pData), size_t(size))
               : std::string();
}

// In the pair list a null text selects the number and a non-null text is used instead of it. The
// status tells whether a body arrived whole, not what the server thought of it: a 404 with an
// error page gives status 0 and http_status 404, while a 200 without a body gives -1.
int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex)
{
    // Kept in a local because the map call below borrows its characters.
    const std::string body = Body(context);
    *mapIndex = DsMap_CreateFromPairs(6, "id", double(context->m_id), kNoText, "url", 0.0,
                                      context->m_pURL != nullptr ? context->m_pURL : "", "result", 0.0,
                                      body.c_str(), "http_status", double(context->m_httpStatus), kNoText,
                                      "response_headers", double(context->m_headersMap), kNoText, "status",
                                      body.empty() || HTTP_TransferFailed(context) ? -1.0 : 0.0, kNoText);
    return kEventAsyncHttp;
}

// The result entry is the path, not the contents. Status is 0 only when the transfer ended without
// error and the write succeeded, so unlike the text callback an empty body is not a failure by
// itself.
int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapIndex)
{
    const char* path = static_cast<const char*>(userData);
    const int32_t size = context->m_dataSize;
    // A body cut short by a failed transfer is not written as if it were the file.
    const bool written = !HTTP_TransferFailed(context) && LoadSave_WriteSaveFile(path, context->m_pData, size);
    *mapIndex = DsMap_CreateFromPairs(6, "id", double(context->m_id), kNoText, "url", 0.0,
                                      context->m_pURL != nullptr ? context->m_pURL : "", "result", 0.0, path,
                                      "http_status", double(context->m_httpStatus), kNoText,
                                      "response_headers", double(context->m_headersMap), kNoText, "status",
                                      written ? 0.0 : -1.0, kNoText);
    return kEventAsyncHttp;
}

// Frees the path copy made by F_HttpGetFile. This is left to the cleanup step because the process
// callback still reads the path.
void Http_FreePath(HTTP_REQ_CONTEXT* context)
{
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}

// The user data is the buffer index itself cast to a pointer, so there is nothing to free. The
// buffer is looked up again by index here, and if it is gone the event is still raised, with
// position 0.
int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapIndex)
{
    const auto index = int32_t(reinterpret_cast<intptr_t>(userData));
    const int32_t size = context->m_dataSize;
    int32_t position = 0;
    if (IBuffer* buffer = Buffer_Get(index)) {
        if (size > 0) {
            // Copies the whole body to the buffer's current position; only a grow buffer may be
            // enlarged and only a wrap buffer wraps round.
            const int reached = IBuffer::CopyMemoryToBuffer(
                buffer, context->m_pData, size, 0, size, buffer->m_position, buffer->m_type == eBuffer_Grow,
                buffer->m_type == eBuffer_Wrap, false);
            // A negative return leaves the position where it was, and that old position is then
            // reported.
            if (reached >= 0) buffer->m_position = reached;
            position = buffer->m_position;
        }
        // Gives back the reference F_HttpRequest took. It stands outside the size check so that an
        // empty answer releases the buffer too.
        if (--buffer->m_refCount < 0)
            g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
    }
    *mapIndex = DsMap_CreateFromPairs(8, "id", double(context->m_id), kNoText, "url", 0.0,
                                      context->m_pURL != nullptr ? context->m_pURL : "", "result",
                                      double(position), kNoText, "http_status", double(context->m_httpStatus),
                                      kNoText, "response_headers", double(context->m_headersMap), kNoText,
                                      "contentLength", double(size), kNoText, "sizeDownloaded", double(size),
                                      kNoText, "status", size == 0 || HTTP_TransferFailed(context) ? -1.0 : 0.0,
                                      kNoText);
    return kEventAsyncHttp;
}

// Keys and values as the argument readers print them.
const char* TextOf(RValue& value)
{
    return KVGetString(&value, 0);
}

// A key that is not a string, or has no text, matches nothing, which keeps null away from the
// comparisons.
bool KeyIs(const RValue& key, const char* name, bool ignoreCase)
{
    if (RValue_Kind(key) != VALUE_STRING || key.str == nullptr || key.str->Text() == nullptr) return false;
    return ignoreCase ? strcasecmp(key.str->Text(), name) == 0 : std::strcmp(key.str->Text(), name) == 0;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Begin(result, argc, 1)) return;
    const char* url = KVGetString(args, 0);
    if (!IsHttpUrl(url)) return;
    int32_t id = -1;
    // The return value is ignored on purpose of the id: false can also mean the request is queued,
    // and then id is valid. Only a failed session leaves it at -1.
    HTTP_Get(url, Http_OnTextResult, nullptr, nullptr, &id);
    SetReal(result, id);
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Begin(result, argc, 2)) return;
    const char* url = KVGetString(args, 0);
    if (!IsHttpUrl(url)) return;
    char mapped[kMaxMappedPath];
    LoadSave_MapSavePath(mapped, sizeof mapped, KVGetString(args, 1));
    // Cuts the path at its last slash to create the parent folders, then restores it: "/a/b/c.txt"
    // makes "/a/b". A slash in first place is left alone, since cutting there would leave an empty
    // path.
    if (char* slash = std::strrchr(mapped, '/'); slash != nullptr && slash != mapped) {
        *slash = '\0';
        OsFile_MakeFolders(mapped);
        *slash = '/';
    }
    int32_t id = -1;
    // The path is copied because mapped lives on this stack frame and the answer comes after it
    // has gone.
    HTTP_Get(url, Http_OnFileResult, Http_FreePath, MemoryManager_Strdup(mapped), &id);
    SetReal(result, id);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Begin(result, argc, 2)) return;
    const char* url = KVGetString(args, 0);
    if (!IsHttpUrl(url)) return;
    int32_t id = -1;
    // HTTP_Post copies the body, so the argument string need not outlive this call.
    HTTP_Post(url, KVGetString(args, 1), Http_OnTextResult, nullptr, nullptr, &id);
    SetReal(result, id);
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Begin(result, argc, 4)) return;
    // Decides between the two body forms: a string with text is sent as it is, and any other value
    // is read as a buffer index.
    const bool textBody =
        RValue_Kind(args[3]) == VALUE_STRING && args[3].str != nullptr && args[3].str->Text() != nullptr;
    const int32_t bufferIndex = textBody ? -1 : KVGetInt32(args, 3);
    IBuffer* buffer = textBody ? nullptr : Buffer_Get(bufferIndex);
    // A buffer index that names no buffer sends an empty body, and says so.
    int32_t contentLength = textBody || buffer != nullptr ? -1 : 0;
    // The length starts at -1 (not settled) for text or an empty buffer, 0 for no buffer, and the
    // used size otherwise.
    if (buffer != nullptr && buffer->m_usedSize != 0) contentLength = buffer->m_usedSize;
    bool cookie = false;
    // Must run before the send, as a Content-Length entry can shorten the body. With 100 bytes
    // used, an entry of 40 sends 40 bytes, while 200 leaves the length at 100.
    const std::string headers = Http_HeadersFromDsMap(KVGetInt32(args, 2), &contentLength, &cookie);
    const char* url = KVGetString(args, 0);
    if (!IsHttpUrl(url)) return;
    const char* method = KVGetString(args, 1);
    int32_t id = -1;
    if (textBody) {
        // The size of -1 makes HTTP_Request measure the text.
        HTTP_Request(url, method, headers.c_str(), reinterpret_cast<const uint8_t*>(args[3].str->Text()),
                     Http_OnTextResult, nullptr, nullptr, -1, cookie, &id);
    } else if (buffer != nullptr && buffer->m_usedSize == 0) {
        // The answer goes into the empty buffer, which must outlive the request.
        ++buffer->m_refCount;
        // Sends no body. The index goes along as user data for Http_OnBufferResult, which drops
        // the reference taken above.
        HTTP_Request(url, method, headers.c_str(), nullptr, Http_OnBufferResult, nullptr,
                     reinterpret_cast<void*>(intptr_t(bufferIndex)), 0, cookie, &id);
    } else {
        // Never more than the buffer holds; no buffer sends no body.
        const int32_t size = buffer == nullptr ? 0 : std::clamp(contentLength, 0, buffer->m_usedSize);
        // The answer comes back as text here; the buffer only supplies the body. The clamp turns a
        // negative announced length into 0.
        HTTP_Request(url, method, headers.c_str(), buffer != nullptr ? buffer->m_pData : nullptr,
                     Http_OnTextResult, nullptr, nullptr, size, cookie, &id);
    }
    SetReal(result, id);
}

void F_HttpGetRequestCrossorigin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, "");
}

void F_HttpSetRequestCrossorigin(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

} // namespace

// Walks the map twice: the first pass settles the length and finds a cookie, the second writes the
// lines. One pass would not do, because a later key may still lower a length already written.
std::string Http_HeadersFromDsMap(int32_t mapIndex, int32_t* contentLength, bool* cookie)
{
    // Held over both walks, so the map cannot change between them.
    DsMutexHold hold;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (map == nullptr) return "";
    for (CDS_Map::SNode* n = map->FirstNode(); n != nullptr; n = map->NextNode(n)) {
        if (KeyIs(n->pair.key, "Content-Length", true)) {
            const int32_t announced = std::atoi(TextOf(n->pair.value));
            // A negative length means none is known yet and takes the announced value; otherwise
            // the smaller of the two wins.
            if (*contentLength < 0 || *contentLength > announced) *contentLength = announced;
        } else if (KeyIs(n->pair.key, "Cookie", true)) {
            *cookie = true;
        }
    }
    std::string text;
    for (CDS_Map::SNode* n = map->FirstNode(); n != nullptr; n = map->NextNode(n)) {
        text += TextOf(n->pair.key);
        text += ": ";
        text += KeyIs(n->pair.key, "Content-Length", false) ? std::to_string(*contentLength)
                                                            : TextOf(n->pair.value);
        text += "\r\n";
    }
    return text;
}

// The counts of the requesting functions must agree with those they pass to Begin.
void Http_RegisterBuiltins()
{
    Function_Add("http_post_string", F_HttpPostString, 2);
    Function_Add("http_get", F_HttpGet, 1);
    Function_Add("http_get_file", F_HttpGetFile, 2);
    Function_Add("http_request", F_HttpRequest, 4);
    Function_Add("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0);
    Function_Add("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1);
}
