// vm_error.cpp: see vm_error.h.
#include "vm/vm_error.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/io_clear.h"
#include "os/os_dialog.h"
#include "os/os_process.h"
#include "os/os_thread.h"
#include "platform/memory_manager.h"
#include "runtime/main_window.h"
#include "runtime/optn.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/number_text.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/code.h"
#include "vm/frames.h"
#include "vm/interpreter.h"
#include "vm/vm_services.h"
#include "vm/debug_network_interface.h"

// Turns runtime errors into script exceptions or shown messages. KVError formats a message and
// hands it to Error_Report, which walks the call stack, builds a long text and normally throws a
// KVVXLException holding a struct made by Exception_Create. An exception that ends up in
// VM_ReportUnhandledException goes to the game's own handler or to Error_Show, and the process
// then exits. Shared flags steer this path: suppression makes KVError merely record that an error
// happened, and the aborting flag silences Error_Show. The host hooks are optional, but without
// getLocation a report keeps the default location.
bool g_ErrorRaised = false;
bool g_ErrorsSuppressed = false;
bool g_ErrorOccurred = false;
// Set once Error_Show has decided to end the game. From then on Error_Show returns at once, so
// errors raised while the game winds down open no further dialogs.
bool g_ErrorAborting = false;
bool g_BreakOnError = false;
// Undefined means the game has installed no handler; VM_ReportUnhandledException then prints the
// exception itself.
RValue g_UnhandledExceptionHandler = RValue_MakeUndefined();

namespace {

constexpr uint32_t kStreamInitialCapacity = 102400;
constexpr size_t kHeaderLimit = 32768;  // the header keeps at most 32767 characters
constexpr const char* kObjectFilePrefix = "vxl_Object";

SErrorHost g_host;
void (*g_reportExit)(int exitCode) = nullptr;

// Set while KVShaderError reports: the error belongs to a shader's compilation.
struct SShaderLocation
{
    const char* name;
    bool fragment;
    bool active;
};
SShaderLocation g_shaderLocation = {nullptr, false, false};
// While false, Error_Report shows its text and returns instead of throwing an exception.
bool g_variableTablesLoaded = true;
// Holds one reference to the record, released when Error_SetLastText or Error_Show replaces it.
RefString* g_lastErrorText = nullptr;

char* CopyText(const char* text)
{
    return KVStrDup(text ? text : "");
}

// The number formed by the decimal digits at the end of a "#line " file name; 0 without any.
int32_t TrailingNumber(const char* file)
{
    // Walks back from the end over digits, so "abc_12" stops at '1' and gives 12, while a name
    // ending in a letter leaves start equal to end and gives 0.
    const char* end = file + std::strlen(file);
    const char* start = end;
    while (start > file && start[-1] >= '0' && start[-1] <= '9')
        --start;
    return start == end ? 0 : int32_t(std::strtol(start, nullptr, 10));
}

// One walked position with what the report reads of it.
struct SReportPosition
{
    std::string name;  // the "#line " file, else the code name
    std::string file;  // the "#line " file alone; empty without one
    int32_t line = 0;
    std::string sourceLine;
    bool hasDebugTable = false;
    bool contextTop = false;
};

SReportPosition Describe(const SCallStackEntry& entry)
{
    SReportPosition p;
    p.contextTop = entry.contextTop;
    const char* codeName = entry.name ? entry.name : entry.code && entry.code->m_name ? entry.code->m_name : "<unknown>";
    p.name = codeName;
    if (!entry.lineTable)
        return p;
    p.hasDebugTable = true;
    const SDebugPair* pair = DebugInfo_FindEntry(entry.lineTable, entry.pc);
    // DebugInfo_GetLine hands over a new[] buffer when a "#line " file applies. It belongs to this
    // function, so it is copied into the strings and then deleted.
    char* file = nullptr;
    p.line = DebugInfo_GetLine(pair, entry.source, &file);
    if (file) {
        p.file = file;
        p.name = file;
        delete[] file;
    }
    p.sourceLine = DebugInfo_GetSourceLine(pair, entry.source);
    return p;
}

// A report names the innermost frames only: a runaway recursion is hundreds of thousands of
// frames deep, and listing each of them would take minutes and tell nothing more.
constexpr size_t kReportFrames = 256;

std::vector<SReportPosition> WalkPositions()
{
    std::vector<SReportPosition> positions;
    // The callback is a lambda without captures, so the list travels through the user pointer.
    // Entries arrive innermost first. The walk is not stopped at the limit; further entries are
    // skipped before the costly Describe.
    VM_WalkCallStack(
        [](const SCallStackEntry& entry, void* user) {
            auto* list = static_cast<std::vector<SReportPosition>*>(user);
            if (list->size() < kReportFrames) list->push_back(Describe(entry));
        },
        &positions);
    return positions;
}

std::string StackLine(const SReportPosition& p)
{
    char text[2048];
    if (p.contextTop)
        std::snprintf(text, sizeof text, "%s (line %d)", p.name.c_str(), p.line);
    else if (p.hasDebugTable)
        std::snprintf(text, sizeof text, "%s (line %d) - %s", p.name.c_str(), p.line, p.sourceLine.c_str());
    else
        std::snprintf(text, sizeof text, "%s", p.name.c_str());
    return text;
}

std::string BuildHeader(const SErrorLocation& where, int32_t actionNumber, const char* message)
{
    // Kept on the heap because of its size; snprintf cuts a longer header and still terminates it.
    std::vector<char> text(kHeaderLimit);
    // The event type selects the layout: -2 names a room, -1 a shader (Error_Report sets it while
    // KVShaderError is reporting) and 100000 a time line, whose event number is printed as the
    // time step. Other values use the object layout.
    switch (where.eventType) {
    case -2:
        std::snprintf(text.data(), text.size(), "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      where.roomName, message);
        break;
    case -1:
        std::snprintf(text.data(), text.size(), "%s%s\n\n\n%s\n",
                      where.fragmentStage ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                          : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      where.shaderName, message);
        break;
    case 100000:
        std::snprintf(text.data(), text.size(), "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                      "", actionNumber, where.eventNumber, where.ownerName, message);
        break;
    default:
        std::snprintf(text.data(), text.size(), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "",
                      actionNumber, where.eventName, where.ownerName, message);
        break;
    }
    return text.data();
}

// Only asks for the end: control comes back to the caller, so Error_Show still returns normally
// afterwards.
void EndGame()
{
    if (g_host.endGame)
        g_host.endGame();
    else
        Window_PostQuit();
}

// A member of the exception struct; null when absent.
RValue* Member(const RValue& v, const char* name)
{
    // The member is tested with HasValue before it is fetched, so an absent one comes back as null
    // and callers need just one check.
    if (RValue_Kind(v) != VALUE_OBJECT || !v.obj || !v.obj->HasValue(name))
        return nullptr;
    return v.obj->FindValue(name);
}

// The returned text still belongs to the member's string, so use it only while the exception value
// is held. A missing member, or one that is not a string, gives "".
const char* MemberText(const RValue& v, const char* name)
{
    RValue* m = Member(v, name);
    if (!m || RValue_Kind(*m) != VALUE_STRING || !m->str || !m->str->m_text)
        return "";
    return m->str->m_text;
}

// The text an uncaught value is shown with: numbers in their shortest digits, strings as
// they are, anything else as value printing shows it.
std::string ValueText(const RValue& v)
{
    uint32_t kind = RValue_Kind(v);
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_REF) {
        double d = kind == VALUE_REAL ? v.real : kind == VALUE_INT64 ? double(v.v64) : double(v.v32);
        // NaN is the one value that differs from itself. Zero is handled before formatting too, so
        // negative zero prints as "0" without a sign.
        if (d != d)
            return "NaN";
        if (d == 0)
            return "0";
        if (d == HUGE_VAL || d == -HUGE_VAL)
            return d > 0 ? "Infinity" : "-Infinity";
        char digits[256];
        return Number_FormatShortest(digits, d, sizeof digits) ? digits : "";
    }
    if (kind == VALUE_STRING)
        return v.str && v.str->m_text ? v.str->m_text : "";
    // The printer starts from a null buffer and allocates as it needs. The buffer is released here
    // once its text has been copied.
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, &v);
    std::string text = buffer ? buffer : "";
    MemoryManager::Free(buffer);
    return text;
}

// Runs the game's handler with errors suppressed, so nothing it raises is shown; returns the
// exit code it gives.
int RunUnhandledHandler(const RValue& exception)
{
    // The flag stays set after the handler returns, since the conversion of its result below
    // relies on it and the caller then ends the process.
    g_ErrorsSuppressed = true;
    KVObjectBase* global = g_host.globalObject ? g_host.globalObject() : nullptr;
    auto* globalInstance = reinterpret_cast<CInstance*>(global);
    RValue result = RValue_MakeUndefined();
    RValue argument = RValue_MakeUndefined();
    // The handler gets its own copy of the exception, freed below, so the caller's value is not
    // the one handed out as an argument.
    RValue_Copy(&argument, &exception);
    RValue* args[1] = {&argument};
    try {
        Method_Invoke(globalInstance, globalInstance, &result, 1, &g_UnhandledExceptionHandler, args);
    } catch (const KVVXLException&) {
        // A throw inside the handler is swallowed like its errors.
    }
    int code = RValue_ToInt32(&result);  // undefined gives 0: the conversion error is suppressed
    RValue_Free(&argument);
    RValue_Free(&result);
    return code;
}

} // namespace

// ---- KVVXLException ----------------------------------------------------------------------

KVVXLException::KVVXLException(const RValue& value) : m_value(RValue_MakeUndefined())
{
    // The member is made undefined first, so RValue_Copy receives an initialised destination and
    // not raw memory.
    RValue_Copy(&m_value, &value);
}

// Throwing and catching by value may copy the object. Each copy holds its own value and its
// destructor frees it, so a member-by-member bit copy would release one value twice.
KVVXLException::KVVXLException(const KVVXLException& other) : m_value(RValue_MakeUndefined())
{
    RValue_Copy(&m_value, &other.m_value);
}

KVVXLException& KVVXLException::operator=(const KVVXLException& other)
{
    RValue_Copy(&m_value, &other.m_value);
    return *this;
}

KVVXLException::~KVVXLException()
{
    RValue_Free(&m_value);
}

// Covers both forms of exception: a struct gives its "message" member, a thrown string gives
// itself, and anything else gives "". The text lives no longer than the exception.
const char* KVVXLException::Message() const
{
    if (Exception_IsStruct(m_value))
        return MemberText(m_value, "message");
    if (RValue_Kind(m_value) != VALUE_STRING || m_value.str == nullptr || m_value.str->m_text == nullptr)
        return "";
    return m_value.str->m_text;
}

// ---- TErrStreamConsole -------------------------------------------------------------------

TErrStreamConsole::TErrStreamConsole() : m_capacity(kStreamInitialCapacity), m_length(0)
{
    m_text = static_cast<char*>(MemoryManager::Alloc(m_capacity, __FILE__, __LINE__, false));
    // Makes the buffer a valid empty string before anything is appended.
    m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole()
{
    MemoryManager::Free(m_text);
}

const char* TErrStreamConsole::Append(const char* piece)
{
    uint32_t n = uint32_t(std::strlen(piece));
    // Grows before writing so that the piece and its terminator fit. With capacity 102400, length
    // 102000 and a piece of 500, 102502 reaches the limit and the capacity becomes 102400 + 500 +
    // 1024 = 103924.
    if (m_length + n + 2 >= m_capacity) {
        m_capacity += n + 1024;
        m_text = static_cast<char*>(MemoryManager::Realloc(m_text, m_capacity, __FILE__, __LINE__));
    }
    char* start = m_text + m_length;
    // Copies n + 1 bytes to bring the terminator along, while the length counts only n, so the
    // next piece overwrites that terminator.
    std::memcpy(start, piece, n + 1);
    m_length += n;
    return start;
}

void TErrStreamConsole::Output(const char* format, ...)
{
    // One call adds at most 16383 characters; longer formatted text is cut.
    char piece[16384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    Append(piece);
}

// Works like Output but returns where the new piece starts inside the stream's buffer. A later
// append may reallocate the buffer, so don't keep the pointer across one.
const char* TErrStreamConsole::Printf(const char* format, ...)
{
    char piece[16384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    return Append(piece);
}

// ---- Raising -----------------------------------------------------------------------------

void Error_SetHost(const SErrorHost& host) { g_host = host; }
void VM_SetReportExit(void (*leave)(int exitCode)) { g_reportExit = leave; }
void Error_SetVariableTablesLoaded(bool loaded) { g_variableTablesLoaded = loaded; }
bool Error_VariableTablesLoaded() { return g_variableTablesLoaded; }

const char* Error_GetLastText()
{
    return g_lastErrorText && g_lastErrorText->m_text ? g_lastErrorText->m_text : "";
}

void Error_SetLastText(RefString* record)
{
    // The new record is retained before the old one is released. Passing the record already held
    // would otherwise risk destroying it between the two steps. Null just clears the text.
    if (record)
        record->IncRef();
    if (g_lastErrorText)
        g_lastErrorText->DecRef();
    g_lastErrorText = record;
}

// Normally does not return, because Error_Report throws. It does return when errors are suppressed
// or when the report is only shown, so callers still need a sensible path after it. Messages are
// cut to 1023 characters.
void KVError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Suppressed errors leave only this flag behind: no report is built and nothing is thrown.
    if (g_ErrorsSuppressed) {
        g_ErrorRaised = true;
        return;
    }
    Error_Report(text, false, false);
}

void KVShaderError(const char* shaderName, bool fragmentStage, const char* message)
{
    // Set for this one report; a thrown report takes the override down with it.
    struct SOverride
    {
        SOverride(const char* name, bool fragment) { g_shaderLocation = {name, fragment, true}; }
        ~SOverride() { g_shaderLocation.active = false; }
    } scope(shaderName, fragmentStage);
    // The message is passed as an argument, not as the format, so a percent sign in compiler text
    // is printed as it stands.
    KVError("%s", message);
}

// Either throws or shows. With stay set, or before the variable tables are loaded, the text is
// shown and the function returns; otherwise it throws. The abort argument matters only when the
// text is shown.
void Error_Report(const char* message, bool abort, bool stay)
{
    if (!message)
        message = "";
    SErrorLocation where;
    if (g_host.getLocation)
        g_host.getLocation(&where);
    // The shader override replaces the host's location, because the error belongs to the shader
    // being compiled and not to the event that was running.
    if (g_shaderLocation.active) {
        where.eventType = -1;
        where.shaderName = g_shaderLocation.name != nullptr ? g_shaderLocation.name : "";
        where.fragmentStage = g_shaderLocation.fragment;
    }

    std::vector<SReportPosition> positions = WalkPositions();
    // Actions are numbered from 1 in the text, so index 0 reads as action number 1.
    int32_t actionNumber = where.actionIndex + 1;
    // A file name starting with the object prefix carries the action number in its trailing
    // digits. The loop runs to the end, so when several positions match, the outermost of those
    // kept decides.
    for (const SReportPosition& p : positions)
        if (p.file.compare(0, std::strlen(kObjectFilePrefix), kObjectFilePrefix) == 0)
            actionNumber = TrailingNumber(p.file.c_str());

    std::string header = BuildHeader(where, actionNumber, message);
    TErrStreamConsole longMessage;
    std::string script = "unknown";
    int32_t line = 0;
    if (positions.empty()) {
        longMessage.Printf("%s", header.c_str());
    } else {
        // The first position is the innermost frame; it supplies the script and line members of
        // the exception as well as the "at" line.
        const SReportPosition& top = positions.front();
        line = top.line;
        script = top.name;
        longMessage.Printf("%s\n", header.c_str());
        if (top.hasDebugTable)
            longMessage.Printf(" at %s (line %d) - %s\n", top.name.c_str(), top.line, top.sourceLine.c_str());
        else
            longMessage.Printf("at %s\n", top.name.c_str());
    }

    if (stay || !g_variableTablesLoaded) {
        Error_Show(longMessage.Text(), abort);
        return;
    }
    std::vector<char*> stack;
    stack.reserve(positions.size());
    // These copies are handed to Exception_Create, which frees each of them; they must not be used
    // or freed here afterwards.
    for (const SReportPosition& p : positions)
        stack.push_back(CopyText(StackLine(p).c_str()));
    RValue exception = RValue_MakeUndefined();
    Exception_Create(&exception, message, longMessage.Text(), script.c_str(), line, stack.data(),
                     int32_t(stack.size()));
    // The C++ exception takes its own copy of the value, so the local one is freed before the
    // throw; the throw would skip any cleanup placed after it.
    KVVXLException thrown(exception);
    RValue_Free(&exception);
    throw thrown;
}

// Builds the struct that scripts see: message, longMessage, script, line and a stacktrace array.
// It takes ownership of the strings in stackLines, though not of the array of pointers, and frees
// whatever out held, so out must be initialised by the caller.
void Exception_Create(RValue* out, const char* message, const char* longMessage, const char* script,
                      int32_t line, char** stackLines, int32_t count)
{
    KVObjectBase* prototype = KVObject_Alloc(VM_GetDefaultSlotCount(), VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(prototype);
    // The brackets keep the prototype's name different from the struct's, so Exception_IsStruct
    // does not take the prototype for an exception.
    prototype->m_className = "[[KVVXLException]]";

    KVObjectBase* obj = KVObject_Alloc(VM_GetDefaultSlotCount(), VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(obj);
    obj->m_className = "KVVXLException";
    obj->m_prototype = prototype;
    // The prototype link is stored directly in the field, so the collector has to be told about
    // the new reference separately.
    GC_WriteBarrier(obj, prototype);

    obj->AddString("message", message ? message : "", RVF_DEFAULT);
    obj->AddString("longMessage", longMessage ? longMessage : "", RVF_DEFAULT);
    obj->AddString("script", script ? script : "unknown", RVF_DEFAULT);
    obj->AddReal("line", double(line), RVF_DEFAULT);

    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        RValue* element = array->Element(i);
        // The line is copied into a string value first; only then is the caller's copy freed and
        // its slot cleared so it can't be freed again.
        element->str = RefString_Create(stackLines[i]);
        element->flags = 0;
        element->kind = VALUE_STRING;
        MemoryManager::Free(stackLines[i]);
        stackLines[i] = nullptr;
    }
    RValue stacktrace = RValue_MakeArray(array);
    obj->AddRValue("stacktrace", &stacktrace, RVF_DEFAULT);
    RValue_Free(&stacktrace);

    RValue_Free(out);
    *out = RValue_MakeObject(obj);
}

// Recognises an exception by the text of its class name, not by its prototype, so the name here
// must stay equal to the one Exception_Create assigns.
bool Exception_IsStruct(const RValue& v)
{
    return RValue_Kind(v) == VALUE_OBJECT && v.obj && v.obj->m_className &&
           std::strcmp(v.obj->m_className, "KVVXLException") == 0;
}

// ---- Showing -----------------------------------------------------------------------------

void Error_Show(const char* text, bool abort)
{
    if (g_ErrorAborting)
        return;
    if (!text)
        text = "";
    if (g_BreakOnError) OsProcess_BreakIntoDebugger();
    // The option can turn any shown error into a fatal one; it never makes a fatal error
    // ignorable.
    abort = g_Options.abortOnError || abort;
    // A connected debugger takes the error instead of the dialog and holds the game there.
    if (Debug_HoldRuntimeError(text)) {
    } else if (!g_Headless && g_Options.showErrorDialog) {
        // A fatal error gets a dialog without the ignore choice and its answer is dropped, so
        // abort stays true. Otherwise the user's answer decides whether the game ends.
        if (abort)
            Error_ShowDialog(text, false);
        else
            abort = Error_ShowDialog(text, true);
    }
    IO_Clear();
    // The copy is made before the old record is released, so the text may be the one
    // Error_GetLastText returned.
    RefString* copy = RefString_Create(text);
    if (g_lastErrorText)
        g_lastErrorText->DecRef();
    g_lastErrorText = copy;
    if (!g_ErrorsSuppressed)
        g_OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorOccurred = true;
    if (abort) {
        // Set before the end is requested, so an error raised by the host's endGame hook is
        // already silenced.
        g_ErrorAborting = true;
        EndGame();
    }
}

// Returns a new buffer that the caller releases with MemoryManager::Free. The text is preceded by
// a ruled line, tabs become seven spaces and each line break becomes "\r\n".
char* Error_FormatDialogText(const char* text)
{
    static const char kRule[] = "\r\n___________________________________________\r\n";
    if (!text)
        text = "";
    // Sized from the text: a tab takes seven bytes and a line end two.
    size_t size = sizeof kRule;
    // sizeof kRule already counts the terminator. "a\tb\n" adds 1 + 7 + 1 + 2 = 11 bytes. A "\r\n"
    // pair is counted as 4 but written as 2, so the size is an upper bound.
    for (const char* p = text; *p; ++p)
        size += *p == '\t' ? 7 : (*p == '\n' || *p == '\r') ? 2 : 1;
    auto* out = static_cast<char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    char* o = out;
    std::memcpy(o, kRule, sizeof kRule - 1);
    o += sizeof kRule - 1;
    for (const char* p = text; *p; ++p) {
        if (*p == '\t') {
            std::memset(o, ' ', 7);
            o += 7;
        } else if (*p == '\n' || *p == '\r') {
            *o++ = '\r';
            *o++ = '\n';
            // "\r\n" and "\n\r" are one break.
            if ((p[1] == '\n' || p[1] == '\r') && p[1] != p[0])
                ++p;
        } else {
            *o++ = *p;
        }
    }
    *o = '\0';
    return out;
}

// True means the game should end. A headless run shows nothing and returns false, as if the error
// had been ignored.
bool Error_ShowDialog(const char* text, bool canIgnore)
{
    if (g_Headless)
        return false;
    char* display = Error_FormatDialogText(text);
    // Waits about 200 milliseconds in two steps and processes window messages after each, so
    // messages already waiting are handled before the box opens.
    for (int i = 0; i < 2; ++i) {
        OsThread_SleepMillis(100);
        Platform_ProcessMessages();
    }
    bool abort = OsDialog_ShowErrorBox("Code Error", display, canIgnore);
    MemoryManager::Free(display);
    return abort;
}

// Does not return: both branches end in _Exit. The exit code is the handler's result, or 1 when
// the exception was printed here.
void VM_ReportUnhandledException(const RValue& exception)
{
    int exitCode;
    if (RValue_IsCallable(g_UnhandledExceptionHandler)) {
        exitCode = RunUnhandledHandler(exception);
    } else {
        static const std::string kHashes(92, '#');
        TErrStreamConsole text;
        if (Exception_IsStruct(exception)) {
            const char* longMessage = MemberText(exception, "longMessage");
            text.Printf("%s\n%s", kHashes.c_str(), longMessage);
            size_t n = std::strlen(longMessage);
            // Adds a line break only if the long message lacks one, so the closing row of hashes
            // starts on its own line without a blank line before it.
            text.Printf("%s%s\n", n > 0 && longMessage[n - 1] == '\n' ? "" : "\n", kHashes.c_str());
            RValue* stack = Member(exception, "stacktrace");
            if (stack && RValue_Kind(*stack) == VALUE_ARRAY && stack->arr) {
                // Entries that are not strings are skipped, since a script may have changed the
                // array before the exception got here.
                for (int32_t i = 0; i < stack->arr->m_length; ++i) {
                    const RValue* entry = stack->arr->Element(i);
                    if (RValue_Kind(*entry) == VALUE_STRING && entry->str && entry->str->m_text)
                        text.Printf("%s\n", entry->str->m_text);
                }
            }
        } else {
            text.Printf("%s\n", ValueText(exception).c_str());
        }
        Error_Show(text.Text(), true);
        exitCode = 1;
    }
    // Other threads (collector, job workers, audio) still run: leave without running static
    // destructors under them. Console lines are already written; flush what stdio holds.
    std::fflush(nullptr);
    // The hook gets the exit code first; if it returns, the process still leaves on the next line.
    if (g_reportExit != nullptr) g_reportExit(exitCode);
    std::_Exit(exitCode);
}

// Searches each execution context from the current one outwards, and within it each frame from the
// innermost to its callers, until one has a try block open.
bool VM_HasTryHandler()
{
    for (VMExecContext* c = g_VMCurrentContext; c; c = c->prev) {
        uint8_t* header = c->frame;
        uint8_t* end = c->stackBlock ? c->stackBlock + c->stackBlockSize : nullptr;
        // The depth counts down to 0 inclusive, so a context with callDepth 2 has up to three
        // frames examined.
        for (int32_t depth = c->callDepth; header && end && depth >= 0; --depth) {
            VMFrame frame;
            // The frame is copied out of the byte stack, so reading its fields doesn't depend on
            // how the header is aligned.
            std::memcpy(&frame, header, sizeof frame);
            // Without the marker this isn't a frame header, so its links can't be followed. Only
            // this context's walk stops; the search goes on with the previous context.
            if (frame.marker != kFrameMarker)
                break;
            if (frame.tryHead)
                return true;
            header = VMFrame_CallerHeader(header, end);
        }
    }
    return false;
}

void Error_Init() {}
void Error_InitForm() {}
void Error_Shutdown() {}
