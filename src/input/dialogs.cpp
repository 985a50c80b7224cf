// dialogs.cpp: see dialogs.h. The rules of the four dialogs live here: their layouts, what
// their buttons answer, the queue of asynchronous requests and the maps of their events.
// Every way a dialog is answered (its window, the provider, the default answer) ends in
// one place per use: Finish for the queue, the return value for a modal dialog.
// Invariant: only the oldest queued request is ever shown, and it stays queued until its
// answer has been delivered, so the next one opens then.
#include "input/dialogs.h"

#include "ds/ds_async_map.h"
#include "input/input_lifecycle.h"
#include "net/request_context.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"
#include "vm/interpreter.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

namespace {

// Shows questions, messages, text prompts and logins, either modally or as queued requests whose
// answer arrives later as an event. A modal call loops in RunModal and returns the reply. A queued
// one goes from Queue to Dialog_ShowNext, which opens a window or takes an instant answer; Finish
// then stores the answer in the pending HTTP request with the same id. When that request's done
// function runs, it turns the stored data into a map, and Delivered unlinks the request and lets
// the next dialog open.
constexpr size_t kAnswerUnits = 4096;        // UTF-16 units an answer is read with
constexpr size_t kDefaultTextBytes = 8194 - 1; // what a default text is cut to, before its terminator
constexpr int kPumpMs = 20;

DialogProvider g_Provider = nullptr;
DIALOG_REQ_CONTEXT* g_DialogQueue = nullptr; // newest first; the tail is the one shown
int32_t g_ShownId = -1;                      // the request open or answered, waiting for delivery

// --- texts

void Wipe(std::string& text)
{
    // The bytes are zeroed before clear(), which would only reset the length and leave them in the
    // buffer; explicit_bzero is not optimised away as a plain memset could be.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// The text cut to at most `units` UTF-16 units, at a character boundary.
std::string CutToUnits(const std::string& text, size_t units)
{
    size_t used = 0, i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence. Only a four-byte one needs two
        // UTF-16 units, a surrogate pair, so a letter followed by such a character, cut to 2
        // units, keeps just the letter.
        const size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const size_t need = length == 4 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        i += length;
    }
    // A sequence broken off at the end of the text can carry i past its size, hence the min.
    return text.substr(0, std::min(i, text.size()));
}

// The text cut to at most `bytes` bytes, at a character boundary.
std::string CutToBytes(const char* text, size_t bytes)
{
    std::string s = text != nullptr ? text : "";
    if (s.size() <= bytes) return s;
    // s[end] is the first byte to be dropped. If it is a continuation byte, the cut would split a
    // character, so end moves back to the lead byte. "abc" plus a two-byte character, cut to 4
    // bytes, becomes "abc".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

// --- layouts

struct SResourceControl
{
    int32_t id;
    EOsDialogControl kind;
    int x, y, width, height; // dialog units
    const char* text;
};

struct SResource
{
    int width, height; // dialog units
    std::vector<SResourceControl> controls;
};

// The texts "Prompt" and "Static" are placeholders that Dialog_Layout replaces. An unknown kind
// gets the input query's layout.
const SResource& ResourceOf(int32_t kind)
{
    using K = EOsDialogControl;
    static const SResource kInputQuery{319,
                                       74,
                                       {{kDialogQueryPrompt, K::Label, 7, 7, 305, 16, "Prompt"},
                                        {kDialogQueryEdit, K::Edit, 7, 27, 305, 14, ""},
                                        {kDialogOk, K::DefaultButton, 208, 50, 50, 14, "OK"},
                                        {kDialogCancel, K::Button, 262, 50, 50, 14, "Cancel"}}};
    static const SResource kQuestion{319,
                                     74,
                                     {{kDialogQuestionText, K::CentredLabel, 7, 10, 305, 16, "Prompt"},
                                      {kDialogYes, K::DefaultButton, 105, 46, 50, 14, "Yes"},
                                      {kDialogNo, K::Button, 164, 46, 50, 14, "No"}}};
    static const SResource kMessage{316,
                                    92,
                                    {{kDialogMessageText, K::Label, 7, 7, 302, 56, "Static"},
                                     {kDialogOk, K::DefaultButton, 133, 70, 50, 14, "OK"}}};
    static const SResource kLogin{197,
                                  82,
                                  {{1068, K::Label, 7, 9, 50, 8, "Username"},
                                   {kDialogUserName, K::Edit, 60, 7, 130, 14, ""},
                                   {1069, K::Label, 7, 30, 50, 8, "Password"},
                                   {kDialogPassword, K::Password, 60, 28, 130, 14, ""},
                                   {kDialogOk, K::DefaultButton, 86, 58, 50, 14, "OK"},
                                   {kDialogCancel, K::Button, 140, 58, 50, 14, "Cancel"}}};
    switch (kind) {
    case kDialogQuestion:
        return kQuestion;
    case kDialogMessage:
        return kMessage;
    case kDialogLogin:
        return kLogin;
    default:
        return kInputQuery;
    }
}

// The pointer goes into the controls vector, so it holds only until another control is added;
// Dialog_Layout adds them all before its first lookup.
SOsDialogControl* ControlOf(SOsDialogLayout* dialog, int32_t id)
{
    for (SOsDialogControl& c : dialog->controls)
        if (c.id == id) return &c;
    return nullptr;
}

// --- answering

// A reply as the default button gives it.
SDialogReply DefaultReply(const SDialogPrompt& p)
{
    // Without a window a question is therefore answered yes, and an input query or login returns
    // its own default texts.
    return {true, p.defaultText, p.defaultPassword};
}

// A dialog on the screen and how it was answered.
struct SShownDialog
{
    SDialogPrompt prompt;
    SOsDialogWindow* window = nullptr;
    bool answered = false;
    SDialogReply reply{false, {}, {}};
};

std::unique_ptr<SShownDialog> g_Shown; // the asynchronous dialog on the screen

// Takes the texts out of the edit controls, so it has to run while the window is still open. They
// are read for a refusal as well; the callers decide by accepted.
void ReadReply(SShownDialog& d, bool accepted)
{
    d.answered = true;
    d.reply.accepted = accepted;
    if (d.prompt.kind == kDialogInputQuery) d.reply.text = OsDialogWindow_GetText(d.window, kDialogQueryEdit);
    if (d.prompt.kind == kDialogLogin) {
        d.reply.text = OsDialogWindow_GetText(d.window, kDialogUserName);
        d.reply.password = OsDialogWindow_GetText(d.window, kDialogPassword);
    }
}

// Pressing a button other than OK or Yes counts as a refusal, like closing the window. Other
// actions leave the dialog unanswered and open.
void OnWindowAction(void* user, EOsDialogAction action, int32_t control, int32_t)
{
    auto* d = static_cast<SShownDialog*>(user);
    if (action == EOsDialogAction::Pressed)
        ReadReply(*d, control == kDialogOk || control == kDialogYes);
    else if (action == EOsDialogAction::Cancelled)
        ReadReply(*d, false);
}

// The window keeps the address of d as its callback argument, so d must neither move nor die
// before the window is closed. Null means that no window could be opened, and the callers then
// fall back to the default reply.
SOsDialogWindow* OpenWindow(SShownDialog& d, OsDialogCallback callback)
{
    const SDialogPrompt& p = d.prompt;
    return OsDialogWindow_Open(
        Dialog_Layout(p.kind, p.caption.c_str(), p.text.c_str(), p.defaultText.c_str(), p.defaultPassword.c_str()),
        callback, &d);
}

// A question's answer is logged whichever way it came.
void LogQuestion(bool yes)
{
    g_DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
}

// Runs a modal dialog to its answer: the provider's, the default one when no window can be
// shown, else the window's. A quit or stop request closes it as the close button does.
SDialogReply RunModal(const SDialogPrompt& prompt)
{
    // The provider is asked first, even in a headless run, and no window is opened then.
    if (g_Provider != nullptr) return g_Provider(prompt);
    SShownDialog d{prompt};
    if (!g_Headless) d.window = OpenWindow(d, OnWindowAction);
    if (d.window == nullptr) return DefaultReply(prompt);
    while (!d.answered) {
        // The window's callback sets answered from within the pump. A quit or stop seen in the
        // same round overrides even a button just pressed, since the reply is then read again as a
        // refusal.
        if (OsDialogWindow_Pump(kPumpMs) || g_VMStopRequested) ReadReply(d, false);
    }
    OsDialogWindow_Close(d.window);
    // A member of a local is not moved implicitly on return, so the move is spelled out to avoid
    // copying the reply.
    return std::move(d.reply);
}

DIALOG_REQ_CONTEXT* FindQueued(int32_t id)
{
    for (DIALOG_REQ_CONTEXT* r = g_DialogQueue; r != nullptr; r = r->m_pNextDialog)
        if (r->m_id == id) return r;
    return nullptr;
}

DIALOG_REQ_CONTEXT* Oldest()
{
    DIALOG_REQ_CONTEXT* r = g_DialogQueue;
    while (r != nullptr && r->m_pNextDialog != nullptr)
        r = r->m_pNextDialog;
    return r;
}

// Walking the links rather than the requests lets the head and the later entries be removed by the
// same assignment. The request is not freed, and one that is not in the queue is ignored.
void Unlink(DIALOG_REQ_CONTEXT* request)
{
    for (DIALOG_REQ_CONTEXT** link = &g_DialogQueue; *link != nullptr; link = &(*link)->m_pNextDialog) {
        if (*link == request) {
            *link = request->m_pNextDialog;
            request->m_pNextDialog = nullptr;
            return;
        }
    }
}

// Posts an asynchronous dialog's answer as its buttons do.
void Finish(const SDialogPrompt& p, SDialogReply reply)
{
    const int32_t id = p.id;
    switch (p.kind) {
    case kDialogInputQuery:
        // Status 1 with an empty text means that the player confirmed an empty field; a refusal
        // has status 0.
        if (reply.accepted)
            Dialog_PostResult(id, 1, CutToUnits(reply.text, kAnswerUnits));
        else
            Dialog_PostResult(id, 0, "");
        break;
    case kDialogQuestion:
        LogQuestion(reply.accepted);
        Dialog_PostResult(id, reply.accepted ? 1 : 0, reply.accepted ? "1" : "");
        break;
    case kDialogMessage:
        // A message has nothing to refuse, so closing its window counts the same as pressing OK.
        Dialog_PostResult(id, 1, "OK");
        break;
    default: {
        if (!reply.accepted) {
            Dialog_PostLogin(id, 0, "");
            break;
        }
        // The user name is cut first and its length taken in bytes afterwards, because
        // Dialog_PostLogin uses it as an offset into the text. The split relies on this length and
        // not on searching for "#", so a user name may contain that character.
        const std::string user = CutToUnits(reply.text, kAnswerUnits);
        std::string text = user + "#" + CutToUnits(reply.password, kAnswerUnits);
        Dialog_PostLogin(id, int32_t(user.size()), text);
        Wipe(text);
        break;
    }
    }
    // Reached by each kind and also after a refused login, whose password field was read too.
    Wipe(reply.password);
}

void OnQueuedWindowAction(void* user, EOsDialogAction action, int32_t control, int32_t item)
{
    OnWindowAction(user, action, control, item);
    auto* d = static_cast<SShownDialog*>(user);
    if (!d->answered) return;
    // Taking the dialog out of g_Shown keeps it alive to the end of this function while g_Shown is
    // already empty, so Dialog_FreeAll cannot close the same window again later.
    std::unique_ptr<SShownDialog> done = std::move(g_Shown);
    OsDialogWindow_Close(done->window);
    Finish(done->prompt, std::move(done->reply));
}

SDialogPrompt PromptOf(const DIALOG_REQ_CONTEXT* r)
{
    SDialogPrompt p{r->m_kind, r->m_id, r->m_text1, r->m_text2, r->m_text3, {}};
    // A login request stores the user name and password in its first two texts, where the other
    // kinds have caption and prompt. Its caption is fixed and its prompt stays empty.
    if (r->m_kind == kDialogLogin) p = {r->m_kind, r->m_id, "Login", "", r->m_text1, r->m_text2};
    return p;
}

// --- the requests' events

// The result text of a request: its data up to the used length.
std::string ResultText(const HTTP_REQ_CONTEXT* r, int32_t length)
{
    // The used length may include the terminator, as Dialog_PostResult sets it, so strnlen has the
    // last word: "42" is stored with length 3 and read back as two characters. The clamp to the
    // capacity keeps the read inside the buffer.
    if (r->m_pData == nullptr || length <= 0) return {};
    const auto* data = reinterpret_cast<const char*>(r->m_pData);
    return std::string(data, strnlen(data, size_t(std::min(length, r->m_dataCapacity))));
}

// The last step of each done function. The map must be built before this call, because removing
// the request may open the next dialog straight away.
int32_t Delivered(HTTP_REQ_CONTEXT* context, int32_t* map, int32_t newMap)
{
    *map = newMap;
    Dialog_Remove(context->m_id);
    return kEventAsyncDialog;
}

int32_t Dialog_OnInputQueryDone(HTTP_REQ_CONTEXT* r, void*, int32_t* map)
{
    // The event carries the answer twice, as text and as number: "12 apples" gives result "12
    // apples" and value 12, while a text without a leading number gives value 0. The first
    // argument below counts the key, number and text triples.
    const std::string answer = ResultText(r, r->m_dataSize);
    return Delivered(r, map,
                     DsMap_CreateFromPairs(4, "id", double(r->m_id), nullptr, "result", 0.0, answer.c_str(), "value",
                                           Dialog_LeadingNumber(answer), nullptr, "status", double(r->m_httpStatus),
                                           nullptr));
}

int32_t Dialog_OnQuestionDone(HTTP_REQ_CONTEXT* r, void*, int32_t* map)
{
    // Finish posts "1" for yes and an empty text for no, so value and status agree.
    const std::string answer = ResultText(r, r->m_dataSize);
    return Delivered(r, map,
                     DsMap_CreateFromPairs(4, "id", double(r->m_id), nullptr, "result", 0.0, answer.c_str(), "value",
                                           answer == "1" ? 1.0 : 0.0, nullptr, "status", double(r->m_httpStatus),
                                           nullptr));
}

int32_t Dialog_OnMessageDone(HTTP_REQ_CONTEXT* r, void*, int32_t* map)
{
    return Delivered(r, map, DsMap_CreateFromPairs(2, "id", double(r->m_id), nullptr, "status", 1.0, nullptr));
}

// Undoes the packing of Dialog_PostLogin. For "bob" and "pw" the buffer holds bob, a zero byte, pw
// and the terminator, 7 bytes in all; used is 3, so the password starts at 4. After a refusal the
// capacity is 1, position 1 lies outside it and both texts stay empty.
int32_t Dialog_OnLoginDone(HTTP_REQ_CONTEXT* r, void*, int32_t* map)
{
    const int32_t used = r->m_dataSize;
    std::string user = ResultText(r, used);
    std::string password;
    const int32_t passwordAt = used + 1; // past the user name and the byte after it
    if (r->m_pData != nullptr && passwordAt < r->m_dataCapacity) {
        const auto* data = reinterpret_cast<const char*>(r->m_pData) + passwordAt;
        password.assign(data, strnlen(data, size_t(r->m_dataCapacity - passwordAt)));
    }
    const int32_t m = DsMap_CreateFromPairs(4, "id", double(r->m_id), nullptr, "username", 0.0, user.c_str(),
                                            "password", 0.0, password.c_str(), "status", double(r->m_httpStatus),
                                            nullptr);
    // The map has been created from these strings by now, so the local copies can be erased.
    Wipe(user);
    Wipe(password);
    return Delivered(r, map, m);
}

int32_t Queue(int32_t kind, HTTP_REQ_CONTEXT::ProcessFn done, const char* text1, const char* text2,
              const char* text3)
{
    GR_D3D_SuspendForDialog();
    auto* r = new DIALOG_REQ_CONTEXT(kind, done);
    r->m_text1 = text1 != nullptr ? text1 : "";
    r->m_text2 = text2 != nullptr ? text2 : "";
    r->m_text3 = text3 != nullptr ? text3 : "";
    // Noted before linking: with other requests waiting, this one opens only when Delivered has
    // removed those ahead of it. The request must be linked before Dialog_ShowNext, which looks
    // for it in the queue. With a provider or no window, its answer is already stored when the id
    // is returned.
    const bool wasEmpty = g_DialogQueue == nullptr;
    r->m_pNextDialog = g_DialogQueue;
    g_DialogQueue = r;
    if (wasEmpty) Dialog_ShowNext();
    return r->m_id;
}

// Stores a completed request's answer (under "HttpMutex"); null when no request has the id.
HTTP_REQ_CONTEXT* Complete(int32_t id, const std::string& text)
{
    for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext) {
        if (c->m_id != id) continue;
        if (c->m_pData != nullptr) {
            // An earlier answer may contain a password, so the whole old buffer is zeroed before
            // it is freed.
            explicit_bzero(c->m_pData, size_t(c->m_dataCapacity));
            MemoryManager::Free(c->m_pData);
        }
        c->m_dataCapacity = int32_t(text.size()) + 1;
        c->m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(c->m_dataCapacity), __FILE__, __LINE__, false));
        std::memcpy(c->m_pData, text.c_str(), text.size() + 1);
        // The callers fill in m_httpStatus and m_dataSize after this but under the same lock, so
        // code that takes the mutex never sees a completed request with half its fields.
        c->m_status = kHttpStatusComplete;
        return c;
    }
    return nullptr;
}

} // namespace

int Dialog_Question(const char* caption, const char* text)
{
    GR_D3D_SuspendForDialog();
    // The id -1 marks a prompt that belongs to no queued request. The modal path bypasses Finish,
    // which is why the answer is logged here as well.
    const bool yes = RunModal({kDialogQuestion, -1, caption != nullptr ? caption : "", text != nullptr ? text : "",
                               {}, {}})
                         .accepted;
    LogQuestion(yes);
    return yes ? 1 : 0;
}

bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer)
{
    GR_D3D_SuspendForDialog();
    SDialogReply reply = RunModal({kDialogInputQuery, -1, caption != nullptr ? caption : "",
                                   prompt != nullptr ? prompt : "", CutToBytes(defaultText, kDefaultTextBytes), {}});
    // After a refusal *answer keeps what the caller had in it.
    if (!reply.accepted) return false;
    *answer = CutToUnits(reply.text, kAnswerUnits);
    return true;
}

int32_t Dialog_QueueInputQuery(const char* caption, const char* prompt, const char* defaultText)
{
    return Queue(kDialogInputQuery, Dialog_OnInputQueryDone, caption, prompt, defaultText);
}

int32_t Dialog_QueueQuestion(const char* caption, const char* text)
{
    return Queue(kDialogQuestion, Dialog_OnQuestionDone, caption, text, nullptr);
}

int32_t Dialog_QueueMessage(const char* caption, const char* text)
{
    return Queue(kDialogMessage, Dialog_OnMessageDone, caption, text, nullptr);
}

int32_t Dialog_QueueLogin(const char* userName, const char* password)
{
    return Queue(kDialogLogin, Dialog_OnLoginDone, userName, password, nullptr);
}

// Safe to call at any moment in the queue's life: it does nothing when the queue is empty or when
// the oldest request is already open or waiting for its answer to be delivered.
void Dialog_ShowNext()
{
    DIALOG_REQ_CONTEXT* r = Oldest();
    if (r == nullptr || r->m_id == g_ShownId) return;
    // Set before an answer can arrive. An instant answer leaves the request queued, so without
    // this mark a later call would ask the same question again.
    g_ShownId = r->m_id;
    SDialogPrompt prompt = PromptOf(r);
    prompt.defaultText = CutToBytes(prompt.defaultText.c_str(), kDefaultTextBytes);
    prompt.defaultPassword = CutToBytes(prompt.defaultPassword.c_str(), kDefaultTextBytes);
    if (g_Provider != nullptr) {
        Finish(prompt, g_Provider(prompt));
        return;
    }
    // Allocated on the heap because the window keeps this address; moving the unique_ptr into
    // g_Shown below does not move the object.
    auto shown = std::make_unique<SShownDialog>(SShownDialog{prompt});
    if (!g_Headless) shown->window = OpenWindow(*shown, OnQueuedWindowAction);
    if (shown->window == nullptr) {
        Finish(prompt, DefaultReply(prompt));
        return;
    }
    g_Shown = std::move(shown);
}

// Removing a request that is still waiting leaves g_ShownId alone, and Dialog_ShowNext then
// returns at once because the oldest one is still shown. An unknown id is harmless.
void Dialog_Remove(int32_t id)
{
    if (DIALOG_REQ_CONTEXT* r = FindQueued(id)) Unlink(r);
    if (id == g_ShownId) g_ShownId = -1;
    Dialog_ShowNext();
}

void Dialog_PostResult(int32_t id, int32_t status, const std::string& answer)
{
    MutexLock hold(HttpMutex_Get());
    if (HTTP_REQ_CONTEXT* c = Complete(id, answer)) {
        c->m_httpStatus = status;
        // The used length covers the terminator too; ResultText stops before it.
        c->m_dataSize = c->m_dataCapacity;
    }
}

void Dialog_PostLogin(int32_t id, int32_t userNameLength, const std::string& text)
{
    MutexLock hold(HttpMutex_Get());
    HTTP_REQ_CONTEXT* c = Complete(id, text);
    if (c == nullptr) return;
    c->m_dataSize = userNameLength;
    // For "bob#pw" with length 3, the byte at 3 becomes zero and the status is 4, the position
    // where the password starts. A length of 0, as a refused login passes, gives status 0.
    if (userNameLength > 0 && userNameLength < c->m_dataCapacity) {
        c->m_pData[userNameLength] = 0; // the "#" after the user name
        c->m_httpStatus = userNameLength + 1;
    } else {
        c->m_httpStatus = 0;
    }
}

void Dialog_FreeAll()
{
    // The window goes first because it still points at the dialog that reset() destroys.
    if (g_Shown != nullptr) {
        OsDialogWindow_Close(g_Shown->window);
        Wipe(g_Shown->reply.password);
        g_Shown.reset();
    }
    while (DIALOG_REQ_CONTEXT* r = g_DialogQueue) {
        // Unlinked directly and not through Dialog_Remove, which would open the next dialog in the
        // middle of shutdown.
        Unlink(r);
        LoadSave_RemoveHttpRequest(r);
    }
    g_ShownId = -1;
}

void Dialog_FitText(SOsDialogLayout* dialog, const char* text, int32_t textControl,
                    std::initializer_list<int32_t> moved)
{
    SOsDialogControl* c = ControlOf(dialog, textControl);
    if (c == nullptr) return;
    const int lineHeight = OsDialogFont_TextHeight("W", c->width, false);
    // A font that cannot be measured leaves the layout unchanged and avoids a division by zero
    // below.
    if (lineHeight <= 0) return;
    int lines = 0;
    const std::string all = text != nullptr ? text : "";
    size_t start = 0;
    for (size_t feed = all.find('\n'); feed != std::string::npos; feed = all.find('\n', start)) {
        ++lines;
        start = feed + 1;
    }
    // Each line feed counts one line, then come the measured lines of the remaining text and one
    // spare. "a\nb" makes 1 + 1 + 1 = 3.
    lines += OsDialogFont_TextHeight(all.c_str() + start, c->width, true) / lineHeight + 1;
    // May be negative, which shrinks the dialog. With 16-pixel lines and unitY 16, a one-line
    // message needs 2 * 16 = 32 of its label's 112 pixels, so growth is -80 and the OK button
    // moves up from 140 to 60.
    const int growth = lines * lineHeight - c->height;
    dialog->height += growth;
    c->height += growth;
    for (int32_t id : moved)
        if (SOsDialogControl* m = ControlOf(dialog, id)) m->y += growth;
}

SOsDialogLayout Dialog_Layout(int32_t kind, const char* caption, const char* text, const char* defaultText,
                              const char* defaultPassword)
{
    int unitX = 0, unitY = 0;
    OsDialogFont_Metrics(&unitX, &unitY);
    // A dialog unit is a quarter of the font's average width across and an eighth of its height
    // down; the added half divisor rounds to the nearest pixel. With unitX 6, 7 units are (42 + 2)
    // / 4 = 11.
    auto px = [unitX](int du) { return (du * unitX + 2) / 4; };
    auto py = [unitY](int du) { return (du * unitY + 4) / 8; };
    const SResource& resource = ResourceOf(kind);
    SOsDialogLayout dialog;
    dialog.title = kind == kDialogLogin ? "Login" : caption != nullptr ? caption : "";
    dialog.width = px(resource.width);
    dialog.height = py(resource.height);
    for (const SResourceControl& rc : resource.controls)
        dialog.controls.push_back({rc.id, rc.kind, px(rc.x), py(rc.y), px(rc.width), py(rc.height), rc.text, {}});
    // Ids that the chosen layout lacks are skipped, and null becomes an empty text.
    auto set = [&](int32_t id, const char* value) {
        if (SOsDialogControl* c = ControlOf(&dialog, id)) c->text = value != nullptr ? value : "";
    };
    switch (kind) {
    case kDialogInputQuery:
        set(kDialogQueryPrompt, text);
        set(kDialogQueryEdit, defaultText);
        // The edit field and buttons sit below the prompt, so they move by as much as it grows.
        Dialog_FitText(&dialog, text, kDialogQueryPrompt, {kDialogOk, kDialogCancel, kDialogQueryEdit});
        break;
    case kDialogQuestion:
        set(kDialogQuestionText, text);
        Dialog_FitText(&dialog, text, kDialogQuestionText, {kDialogYes, kDialogNo});
        break;
    case kDialogMessage:
        set(kDialogMessageText, text);
        Dialog_FitText(&dialog, text, kDialogMessageText, {kDialogOk});
        break;
    default:
        set(kDialogUserName, defaultText);
        set(kDialogPassword, defaultPassword);
        break;
    }
    return dialog;
}

double Dialog_LeadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus. "-3.5kg"
    // goes on as "3.5kg" and returns -3.5.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // Only digits or a point may start it (no "inf", "nan" or hexadecimal).
    const bool digit = first < last && std::isdigit(static_cast<unsigned char>(*first));
    // A point needs a digit after it: ".5" is 0.5, but "." alone gives 0.
    const bool point =
        first + 1 < last && *first == '.' && std::isdigit(static_cast<unsigned char>(first[1]));
    if (!digit && !point) return 0.0;
    double value = 0.0;
    // Parsing stops at the first character that does not fit and ignores the rest. A number out of
    // range, such as "1e400", leaves value at 0.
    std::from_chars(first, last, value, std::chars_format::general);
    return negative ? -value : value;
}

// Takes effect from the next dialog shown; null brings the windows back.
void Dialog_SetProvider(DialogProvider provider)
{
    g_Provider = provider;
}
