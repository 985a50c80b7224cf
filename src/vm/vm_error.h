// vm_error.h: runtime errors raised while script code runs, and the end of the road for
// script exceptions that nothing caught.
// KVError formats the message, Error_Report adds where it happened (event, object, script
// line, call stack) and throws KVVXLException carrying the exception struct; a script try
// block or the runtime's top-level catch takes it. What is shown instead of thrown (errors
// before the variable tables exist, unhandled exceptions) goes through Error_Show: the
// "Code Error" dialog unless headless or switched off, then the "ERROR!!! :: " log line.
// Invariant: after the aborting flag is set no later error is shown; while errors are
// suppressed (the game's unhandled-exception handler has run) KVError only notes the error.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "value/rvalue.h"

class KVObjectBase;

// The native exception of a script error. It carries one value: the exception struct
// (class "KVVXLException") or whatever value a script threw.
class KVVXLException
{
  public:
    // Takes its own copy of the value.
    explicit KVVXLException(const RValue& value);
    KVVXLException(const KVVXLException& other);
    KVVXLException& operator=(const KVVXLException& other);
    ~KVVXLException();

    // The message as the raiser wrote it: the struct's "message" member, the text of a
    // string value, else "".
    const char* Message() const;

    RValue m_value;
};

// Collects formatted text in memory; the error reporter builds its texts with it.
class TErrStreamConsole : public tagIConsole
{
  public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Appends and returns the start of the appended part.
    const char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }

  private:
    const char* Append(const char* piece);

    uint32_t m_capacity;
    uint32_t m_length;
    char* m_text;  // memory-manager block, always zero-terminated
};

// Where an error happened, as the event machinery sees it.
struct SErrorLocation
{
    int32_t eventType = 0;          // -2 room creation code, -1 shader compilation,
                                    // 100000 timeline moment, else the object event type
    int32_t eventNumber = 0;        // the event number, or the timeline's time step
    int32_t actionIndex = 0;
    const char* eventName = "<undefined>";   // the event's descriptive text
    const char* ownerName = "<undefined>";   // the object's or the timeline's name
    const char* roomName = "<undefined>";
    bool fragmentStage = false;     // shader compilation: the fragment stage failed
    const char* shaderName = "";
};

// What the error path needs of the runtime core; start-up installs it. An entry left null
// gives the defaults of SErrorLocation, no global object, and only the quit message on abort.
struct SErrorHost
{
    void (*getLocation)(SErrorLocation* location) = nullptr;
    // Sets the pending room change to the end of the game (-400) and posts the quit message.
    void (*endGame)() = nullptr;
    KVObjectBase* (*globalObject)() = nullptr;
};
void Error_SetHost(const SErrorHost& host);

// Error state (game thread).
extern bool g_ErrorRaised;      // an error was raised while suppressed, or by VM_Error
extern bool g_ErrorsSuppressed; // set once the game's unhandled-exception handler ran
extern bool g_ErrorOccurred;    // set by every shown error
extern bool g_ErrorAborting;    // a shown error ended the game; nothing more is shown
extern bool g_BreakOnError;     // debug_event "BreakOnError": an attached native debugger
                                // stops before an error is shown
// The game's unhandled-exception handler (normally a method); undefined by default.
extern RValue g_UnhandledExceptionHandler;

// Errors raised before the variable tables exist are shown, not thrown. Start-up clears
// this before loading and sets it once the variable chunk is read; it starts set.
void Error_SetVariableTablesLoaded(bool loaded);
bool Error_VariableTablesLoaded();

// The long message of the last shown error; "" before any.
const char* Error_GetLastText();
// Makes record (a reference is taken; null clears) the last error text.
void Error_SetLastText(RefString* record);

// Formats at most 1023 characters (longer text is cut) and reports it: throws
// KVVXLException once the variable tables exist; returns only while errors are suppressed
// or when the error was shown instead of thrown.
void KVError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// KVError reported as the failed compilation of a game shader: the report names the shader
// and the stage (vertex or fragment) instead of the running event.
void KVShaderError(const char* shaderName, bool fragmentStage, const char* message);

// Builds the report of `message` at the current VM position; throws unless `stay` or the
// variable tables are not loaded yet, in which case it shows the report and returns.
void Error_Report(const char* message, bool abort, bool stay);
// Shows a finished text: dialog, input cleared, last text kept, logged, game ended on abort.
void Error_Show(const char* text, bool abort);
// The exception struct; each stack text is freed with MemoryManager::Free once copied.
void Exception_Create(RValue* out, const char* message, const char* longMessage, const char* script,
                      int32_t line, char** stackLines, int32_t count);
// True when v is such an exception struct.
bool Exception_IsStruct(const RValue& v);
// The dialog; true when the user chose to abort. Headless it shows nothing and answers false.
bool Error_ShowDialog(const char* text, bool canIgnore);
// The display text of the dialog: a rule of underscores, tabs as seven blanks, line ends as
// CR LF. A memory-manager block the caller frees.
char* Error_FormatDialogText(const char* text);
// Runs the game's handler or shows the exception, then ends the process; never returns.
[[noreturn]] void VM_ReportUnhandledException(const RValue& exception);
// How that report ends the process: std::_Exit unless set. A harness that runs many games in
// one process sets its own, which throws instead of returning; null restores the default.
void VM_SetReportExit(void (*leave)(int exitCode));
// Whether any running script frame, in this or an outer execution context, is in a try block.
bool VM_HasTryHandler();

// Start-up and shutdown hooks; nothing observable.
void Error_Init();
void Error_InitForm();
void Error_Shutdown();
