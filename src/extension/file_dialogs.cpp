// file_dialogs.cpp: see file_dialogs.h. A desktop chooser runs as its own program, started
// from an argument vector (never a shell) and read back through its standard output: a path
// on success, nothing or a non-zero exit when cancelled.
#include "extension/file_dialogs.h"

#include "os/os_dialog.h"
#include "os/os_dialog_window.h"
#include "os/os_spawn.h"
#include "runtime/run_settings.h"
#include "vm/interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns one open or save request into a chosen path. Ask bundles the filter, start path and title
// into an SRequest and hands it to RunHelper, which builds an argument vector for kdialog or
// zenity and collects what the program prints. If neither could be run, CChooser shows a window of
// its own: its OnAction callback records what the player did, and the loop in Run watches m_done
// and m_pending to finish or to ask about replacing a file. The caller's path is written only
// after a choice, and g_VMStopRequested ends the waiting as a cancel.
constexpr int kPumpMs = 20;

// Patterns are kept apart because their users differ: the helper programs get them joined by
// spaces, while Matches tries them one at a time.
struct SFilter
{
    std::string description;
    std::vector<std::string> patterns;
};

// "Text|*.txt;*.log|All|*.*" as its pairs.
std::vector<SFilter> ParseFilter(const std::string& filter)
{
    // Cutting at every bar keeps empty parts too, so an empty description does not shift the pairs
    // behind it. The example above gives four parts, hence two filters.
    std::vector<std::string> parts;
    for (size_t start = 0; start <= filter.size() && !filter.empty();) {
        // Without a further bar, find answers npos and min turns it into the text's length; start
        // then becomes size + 1, which ends the loop.
        const size_t bar = std::min(filter.find('|', start), filter.size());
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<SFilter> filters;
    // A last description without a pattern part has no partner and is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        SFilter f{parts[i], {}};
        for (size_t start = 0; start <= parts[i + 1].size();) {
            const size_t semi = std::min(parts[i + 1].find(';', start), parts[i + 1].size());
            std::string pattern = parts[i + 1].substr(start, semi - start);
            // For a pattern of spaces alone the first erase removes everything, and the second
            // then gets npos + 1, which is 0, so the empty rest is skipped below.
            pattern.erase(0, pattern.find_first_not_of(' '));
            pattern.erase(pattern.find_last_not_of(' ') + 1);
            if (!pattern.empty()) f.patterns.push_back(pattern);
            start = semi + 1;
        }
        filters.push_back(std::move(f));
    }
    return filters;
}

// The text behind the first '.' after the first '|', up to the end of that pattern; none
// when it holds wildcards.
std::string DefaultExtension(const std::string& filter)
{
    // For "Text|*.txt;*.log" the bar is at 4, the dot at 6 and the end at 10, so three characters
    // from 7 on give "txt". "All|*.*" gives "*", which is no extension.
    const size_t bar = filter.find('|');
    if (bar == std::string::npos) return {};
    const size_t dot = filter.find('.', bar);
    if (dot == std::string::npos) return {};
    const size_t end = filter.find_first_of("|; ", dot);
    const std::string extension = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    return extension.find_first_of("*?") == std::string::npos ? extension : std::string();
}

std::string Join(const std::vector<std::string>& words, const char* between)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

// Null counts as empty here. A name that is itself an absolute path replaces the folder, as that
// is how the path operator joins.
std::string StartPath(const char* folder, const char* name)
{
    const std::string f = folder != nullptr ? folder : "", n = name != nullptr ? name : "";
    if (f.empty()) return n;
    return n.empty() ? f : (fs::path(f) / n).string();
}

bool OnKde()
{
    // The variable can hold several names separated by colons, so KDE is searched for inside it
    // rather than compared with the whole.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop != nullptr && std::string(desktop).find("KDE") != std::string::npos;
}

// Ask fills this by position, so the order of the fields matters.
struct SRequest
{
    bool save;
    std::vector<SFilter> filters;
    std::string start, title;
};

// Each option is one element of the vector, so spaces or quotes in a title or path need no
// escaping. A filter reads "Text | *.txt *.log".
std::vector<std::string> ZenityArguments(const SRequest& r)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (r.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!r.title.empty()) args.push_back("--title=" + r.title);
    if (!r.start.empty()) args.push_back("--filename=" + r.start);
    for (const SFilter& f : r.filters)
        args.push_back("--file-filter=" + f.description + " | " + Join(f.patterns, " "));
    return args;
}

std::vector<std::string> KdialogArguments(const SRequest& r)
{
    std::vector<std::string> filters;
    for (const SFilter& f : r.filters)
        filters.push_back(f.description + " (" + Join(f.patterns, " ") + ")");
    // The start path is positional and comes before the filter, so it cannot be left out when
    // empty; "." takes its place.
    std::vector<std::string> args = {"kdialog", r.save ? "--getsavefilename" : "--getopenfilename",
                                     r.start.empty() ? "." : r.start};
    // kdialog takes its filters as one argument with a line for each, such as "Text (*.txt
    // *.log)".
    if (!filters.empty()) args.push_back(Join(filters, "\n"));
    if (!r.title.empty()) {
        args.push_back("--title");
        args.push_back(r.title);
    }
    return args;
}

// While a chooser runs, the game's window keeps answering the desktop; a stop or quit
// request ends the chooser.
bool KeepWaiting(void*)
{
    // The wait of 0 keeps this from delaying the reading of the helper's output; false tells the
    // spawner to stop.
    return !OsDialogWindow_Pump(0) && !g_VMStopRequested;
}

// The desktop's chooser: true when one ran (whatever it answered).
bool RunHelper(const SRequest& r, bool* chosen, std::string* path)
{
    // On KDE without kdialog the choice falls through to zenity.
    const bool kde = OnKde() && OsSpawn_OnPath("kdialog");
    if (!kde && !OsSpawn_OnPath("zenity")) return false;
    const std::vector<std::string> args = kde ? KdialogArguments(r) : ZenityArguments(r);
    std::string output;
    int exitCode = -1;
    // False here makes Ask fall back to the chooser window, whereas a cancelled helper still
    // returns true below, so the player is not asked a second time.
    if (!OsSpawn_RunCollecting(args[0], args, KeepWaiting, nullptr, &output, &exitCode)) return false;
    // The helper ends its path with a line break. It must go before the test for an empty output,
    // or a lone line break would pass as a path.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    *chosen = exitCode == 0 && !output.empty() && !g_VMStopRequested;
    if (*chosen) *path = output;
    return true;
}

// --- the chooser of our own

constexpr int32_t kPathField = 1, kEntries = 2, kAccept = 3, kRefuse = 4, kConfirmText = 5;

// Only the first filter is applied, as the window has no control to pick another. Letter case
// counts.
bool Matches(const std::string& name, const std::vector<SFilter>& filters)
{
    if (filters.empty()) return true;
    for (const std::string& pattern : filters.front().patterns) {
        // Glob matching of '*' and '?' over the name.
        size_t p = 0, n = 0, star = std::string::npos, mark = 0;
        while (n < name.size()) {
            if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
                ++p;
                ++n;
            } else if (p < pattern.size() && pattern[p] == '*') {
                // Remembers the star and where the name stood, and first lets the star match
                // nothing.
                star = p++;
                mark = n;
            } else if (star != std::string::npos) {
                // On a mismatch the last star takes one more character and matching resumes behind
                // it. With "*.txt" and "a.txt.txt" the first ".txt" uses up the pattern too early,
                // so the star grows until the second one fits.
                p = star + 1;
                n = ++mark;
            } else {
                break;
            }
        }
        // Stars left at the end of the pattern may match nothing.
        while (p < pattern.size() && pattern[p] == '*')
            ++p;
        if (n == name.size() && p == pattern.size()) return true;
    }
    return false;
}

// An object serves a single Run, since m_done is not set back to false.
class CChooser
{
  public:
    explicit CChooser(const SRequest& r) : m_request(r)
    {
        // The error code overloads keep a missing or unreadable start from throwing. A start of
        // "/saves/a.txt" that is no folder opens "/saves" with "a.txt" in the path field.
        std::error_code e;
        const fs::path start = fs::absolute(r.start.empty() ? "." : r.start, e);
        m_folder = fs::is_directory(start, e) ? start : start.parent_path();
        m_name = fs::is_directory(start, e) ? "" : start.filename().string();
    }

    // True and the path when one was chosen.
    bool Run(std::string* path)
    {
        m_window = OsDialogWindow_Open(Layout(), OnAction, this);
        if (m_window == nullptr) return false;
        // Show fills controls of the window, so it must come after the window is open.
        Show(m_folder, m_name);
        while (!m_done) {
            if (OsDialogWindow_Pump(kPumpMs) || g_VMStopRequested) Cancel();
            // The question runs its own event loop, so it starts here, between two pumps, and not
            // inside the callback that set m_pending.
            if (!m_pending.empty()) ConfirmPending();
        }
        OsDialogWindow_Close(m_window);
        if (m_chosen) *path = m_path;
        return m_chosen;
    }

  private:
    SOsDialogLayout Layout() const
    {
        // Sizes follow the dialog font. With an average width of 8 and a line of 16 the window is
        // 480 by 312, the buttons are 96 wide, and they start at 272 and 376, leaving gaps of 8.
        int average = 0, line = 0;
        OsDialogFont_Metrics(&average, &line);
        const int width = 60 * average, field = line + 8, button = line + 10, buttonWidth = 12 * average;
        SOsDialogLayout d;
        d.title = !m_request.title.empty() ? m_request.title : m_request.save ? "Save As" : "Open";
        d.width = width;
        const int listY = 8 + field + 8, listHeight = 14 * line + 6;
        d.height = listY + listHeight + 8 + button + 8;
        const int buttonY = listY + listHeight + 8;
        d.controls = {
            {kPathField, EOsDialogControl::Edit, 8, 8, width - 16, field, "", {}},
            {kEntries, EOsDialogControl::List, 8, listY, width - 16, listHeight, "", {}},
            {kAccept, EOsDialogControl::DefaultButton, width - 16 - 2 * buttonWidth, buttonY, buttonWidth, button,
             m_request.save ? "Save" : "Open", {}},
            {kRefuse, EOsDialogControl::Button, width - 8 - buttonWidth, buttonY, buttonWidth, button, "Cancel", {}},
        };
        return d;
    }

    // Lists the folder (its subfolders, then the files that match) with `name` in the path field.
    void Show(const fs::path& folder, const std::string& name)
    {
        m_folder = folder;
        std::vector<std::string> folders, files;
        std::error_code e;
        // A folder that cannot be opened gives an empty listing, which still leaves "../" as a way
        // out.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, e)) {
            const std::string n = entry.path().filename().string();
            if (entry.is_directory(e))
                folders.push_back(n + "/");
            else if (Matches(n, m_request.filters))
                files.push_back(n);
        }
        std::sort(folders.begin(), folders.end());
        std::sort(files.begin(), files.end());
        // The list control gets exactly this vector, so an item number from OnAction is an index
        // into it.
        m_entries = {"../"};
        m_entries.insert(m_entries.end(), folders.begin(), folders.end());
        m_entries.insert(m_entries.end(), files.begin(), files.end());
        OsDialogWindow_SetItems(m_window, kEntries, m_entries);
        // An empty name leaves the folder with a separator at its end, ready for a name to be
        // typed behind it.
        OsDialogWindow_SetText(m_window, kPathField, (folder / name).string().c_str());
    }

    // A plain function with the object in user, as the window calls take no member function.
    // Selecting an entry only fills the path field; activating it accepts it at once.
    static void OnAction(void* user, EOsDialogAction action, int32_t control, int32_t item)
    {
        auto* c = static_cast<CChooser*>(user);
        if (action == EOsDialogAction::Cancelled || (action == EOsDialogAction::Pressed && control == kRefuse))
            c->Cancel();
        else if (action == EOsDialogAction::Pressed && control == kAccept)
            c->Accept(OsDialogWindow_GetText(c->m_window, kPathField));
        else if (action == EOsDialogAction::Selected && control == kEntries)
            OsDialogWindow_SetText(c->m_window, kPathField, c->EntryPath(item).string().c_str());
        else if (action == EOsDialogAction::Activated && control == kEntries)
            c->Accept(c->EntryPath(item).string());
    }

    fs::path EntryPath(int32_t item) const
    {
        // An item outside the list means the current folder, which Accept would merely list again.
        if (item < 0 || size_t(item) >= m_entries.size()) return m_folder;
        std::string name = m_entries[size_t(item)];
        // The slash only marks folders in the list. Normalising resolves "..", so going up does
        // not pile up "/a/b/../.." in the path.
        if (name.back() == '/') name.pop_back();
        return (m_folder / name).lexically_normal();
    }

    void Accept(const std::string& typed)
    {
        std::error_code e;
        fs::path chosen = fs::path(typed).is_absolute() ? fs::path(typed) : m_folder / typed;
        chosen = chosen.lexically_normal();
        // Folders are tested first, for opening and saving alike: accepting one moves into it and
        // never ends the dialog.
        if (fs::is_directory(chosen, e)) {
            Show(chosen, "");
            return;
        }
        if (!m_request.save && !fs::is_regular_file(chosen, e)) return; // the file must exist
        // A save needs an existing folder, as none is created here.
        if (m_request.save && !fs::is_directory(chosen.parent_path(), e)) return;
        if (m_request.save && fs::exists(chosen, e)) {
            m_pending = chosen.string(); // asked outside this callback
            return;
        }
        Choose(chosen.string());
    }

    // A file to be replaced: asked in a question window of its own.
    void ConfirmPending()
    {
        const std::string path = std::move(m_pending);
        // A moved-from string has no guaranteed content, and Run would ask again if it were not
        // empty.
        m_pending.clear();
        int average = 0, line = 0;
        OsDialogFont_Metrics(&average, &line);
        const int width = 50 * average, button = line + 10, buttonWidth = 12 * average;
        SOsDialogLayout d;
        d.title = m_request.title.empty() ? "Confirm" : m_request.title;
        d.width = width;
        d.height = 16 + 2 * line + 16 + button + 8;
        const int y = 16 + 2 * line + 16;
        d.controls = {{kConfirmText, EOsDialogControl::CentredLabel, 8, 16, width - 16, 2 * line,
                       fs::path(path).filename().string() + " already exists.\nDo you want to replace it?", {}},
                      {kAccept, EOsDialogControl::DefaultButton, width / 2 - buttonWidth - 4, y, buttonWidth, button,
                       "Yes", {}},
                      {kRefuse, EOsDialogControl::Button, width / 2 + 4, y, buttonWidth, button, "No", {}}};
        // Lives on this stack frame and is written by the callback, so the question window must be
        // closed before the function returns.
        struct SAnswer
        {
            bool done = false, yes = false;
        } answer;
        SOsDialogWindow* question = OsDialogWindow_Open(
            d,
            [](void* user, EOsDialogAction action, int32_t control, int32_t) {
                auto* a = static_cast<SAnswer*>(user);
                if (action != EOsDialogAction::Pressed && action != EOsDialogAction::Cancelled) return;
                a->done = true;
                a->yes = action == EOsDialogAction::Pressed && control == kAccept;
            },
            &answer);
        // Without a window the loop is skipped and yes stays false, so a question that could not
        // be shown never replaces a file.
        while (question != nullptr && !answer.done)
            if (OsDialogWindow_Pump(kPumpMs) || g_VMStopRequested) answer.done = true;
        OsDialogWindow_Close(question);
        // Any other answer leaves m_done alone, and the player is back in the chooser with the
        // path still typed.
        if (answer.yes) Choose(path);
    }

    void Choose(const std::string& path)
    {
        m_path = path;
        m_chosen = m_done = true;
    }
    void Cancel() { m_done = true; }

    SRequest m_request;
    SOsDialogWindow* m_window = nullptr;
    // Typed relative names are resolved against this folder.
    fs::path m_folder;
    std::string m_name;
    std::vector<std::string> m_entries;
    std::string m_pending; // a chosen file that exists, until the player says to replace it
    std::string m_path;
    bool m_done = false, m_chosen = false;
};

bool Ask(bool save, const char* filter, const char* fileName, const char* folder, const char* title,
         std::string* path)
{
    if (g_Headless || !OsDialog_HasDisplay()) return false;
    const SRequest request{save, ParseFilter(filter != nullptr ? filter : ""), StartPath(folder, fileName),
                           title != nullptr ? title : ""};
    bool chosen = false;
    std::string answer;
    if (!RunHelper(request, &chosen, &answer)) chosen = CChooser(request).Run(&answer);
    if (!chosen) return false;
    // Only saving completes the name; an opened file must keep the name it has.
    const std::string extension = save ? DefaultExtension(filter != nullptr ? filter : "") : std::string();
    // Only the last path component is searched for a dot: with "txt", "/my.saves/score" becomes
    // "/my.saves/score.txt", while "v1.2" stays as it is.
    if (!extension.empty() && fs::path(answer).filename().string().find('.') == std::string::npos)
        answer += "." + extension;
    *path = answer;
    return true;
}

} // namespace

bool Dialog_GetOpenFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path)
{
    return Ask(false, filter, fileName, folder, title, path);
}

bool Dialog_GetSaveFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path)
{
    return Ask(true, filter, fileName, folder, title, path);
}
