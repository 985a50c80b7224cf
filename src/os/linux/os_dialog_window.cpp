// os_dialog_window.cpp: dialog windows as plain SDL windows (no GL context), each drawn
// with FreeType into a canvas of its own that is copied to the window's surface after every
// event it handles. The windows live in a registry looked up by SDL window id, so the game
// window's pump and the modal pump can hand them their events.
// Invariant: a window's callback is the last thing its event handling does, since the
// callback may close (destroy) the window.
#include "os/os_dialog_window.h"

#include "os/linux/sdl_window.h"
#include "os/os_dialog.h"
#include "os/os_fonts.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

// Lays out, draws and drives dialog windows in software, with text handled as UTF-32 inside and
// UTF-8 at the interface. An SDL event is matched to its window by SdlDialog_Route, and Handle
// turns it into a state change and perhaps an SAction, repaints everything, and then reports the
// action. All windows share one lazily loaded font and its glyph cache, which supplies the
// measurements for wrapping, caret placement and list rows. OsDialogWindow_Open creates a window
// only when that font and a display are there, so the drawing code relies on both.
constexpr int kPointSize = 8;
constexpr int kLogicalDpi = 96;
constexpr size_t kEditMaxUnits = 4096;
constexpr int kPadding = 3; // pixels between a box's border and its text
constexpr uint32_t kFace = 0xF0F0F0, kInk = 0x000000, kWhite = 0xFFFFFF, kBorder = 0x7A7A7A;
constexpr uint32_t kButtonFace = 0xE1E1E1, kButtonBorder = 0xADADAD, kAccent = 0x0078D7;
constexpr char32_t kMask = U'*';

// --- the font

struct SGlyph
{
    // Pixel measures: left runs from the pen to the bitmap, top from the baseline up to its first
    // row. coverage holds rows * width bytes without padding, whatever pitch FreeType used.
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

// The one face used by every dialog, with its glyphs rendered on demand and kept. A null face
// means that loading failed, which Ready reports.
struct SDialogFont
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int lineHeight = 0, ascender = 0, averageWidth = 0;
    std::unordered_map<char32_t, SGlyph> glyphs;

    SDialogFont()
    {
        std::string path;
        int index = 0;
        if (!OsFonts_FindSansSerif(&path, &index) || FT_Init_FreeType(&library) != 0) return;
        // FreeType takes sizes in 1/64 point, hence the 64. 8 points at 96 dpi come to 8 * 96 /
        // 72, about 10.7 pixels per em.
        if (FT_New_Face(library, path.c_str(), index, &face) != 0 ||
            FT_Set_Char_Size(face, 0, kPointSize * 64, kLogicalDpi, kLogicalDpi) != 0) {
            if (face != nullptr) FT_Done_Face(face);
            // Ready tests the face alone, so it must be null after a failed size request too. The
            // library stays for the destructor to release.
            face = nullptr;
            return;
        }
        // Metrics are in 1/64 pixel and are rounded up so that lines don't overlap: 781 is 12.2
        // pixels and gives (781 + 63) >> 6 = 13.
        lineHeight = int((face->size->metrics.height + 63) >> 6);
        ascender = int((face->size->metrics.ascender + 63) >> 6);
        // As the desktop reckons a dialog's base unit: the letters' mean advance, rounded.
        int total = 0;
        for (char32_t c = U'a'; c <= U'z'; ++c)
            total += Glyph(c).advance + Glyph(c - U'a' + U'A').advance;
        // total covers 52 letters, so total / 26 is twice the mean, and adding 1 before halving
        // rounds it. A total of 299 gives 11, then 12 / 2 = 6, for a mean of 5.75.
        averageWidth = (total / 26 + 1) / 2;
    }
    ~SDialogFont()
    {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
    SDialogFont(const SDialogFont&) = delete;
    SDialogFont& operator=(const SDialogFont&) = delete;

    bool Ready() const { return face != nullptr; }

    // Renders a character on first use and answers from the cache afterwards. The reference stays
    // valid while more glyphs are added, because an unordered_map doesn't move its elements when
    // it grows.
    const SGlyph& Glyph(char32_t c)
    {
        auto found = glyphs.find(c);
        if (found != glyphs.end()) return found->second;
        SGlyph g;
        // A character that fails to load is cached as an empty glyph with no advance, so it draws
        // nothing and isn't tried again.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(slot->bitmap.width);
            g.rows = int(slot->bitmap.rows);
            // Rounded to the nearest pixel: 358 / 64 is 5.6 and becomes 6. Width and SCanvas::Text
            // both add up these whole advances, so measured and drawn text agree.
            g.advance = int((slot->advance.x + 32) >> 6);
            for (int y = 0; y < g.rows; ++y) {
                // Rows in FreeType's buffer are pitch bytes apart, which may be more than the
                // width, so each row is copied on its own.
                const uint8_t* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
                g.coverage.insert(g.coverage.end(), row, row + g.width);
            }
        }
        return glyphs.emplace(c, std::move(g)).first->second;
    }

    int Width(const std::u32string& text)
    {
        int w = 0;
        for (char32_t c : text)
            w += Glyph(c).advance;
        return w;
    }
};

SDialogFont& Font()
{
    // Loaded on the first call and kept until the program exits; a failed load is not tried again.
    static SDialogFont font;
    return font;
}

// Decodes UTF-8 without ever failing: a byte that can't start a sequence, or a sequence that is
// cut short or broken, becomes U+FFFD.
std::u32string FromUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // can't lead.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= text.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // more bytes. For E2 82 AC it leaves 2, and the loop then makes 0x82 and finally 0x20AC.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            ok = ok && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out += ok ? c : U'\uFFFD';
        // After a broken sequence only one byte is skipped, so a valid character starting right
        // behind it is still decoded.
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}

// The reverse of FromUtf8, with the length chosen by the size of the code point: U+20AC is below
// 0x10000 and becomes the three bytes E2 82 AC.
std::string ToUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The length as UTF-16 counts it, in which code points from 0x10000 up take two units. Insert
// measures kEditMaxUnits with it.
size_t Utf16Units(const std::u32string& text)
{
    size_t units = 0;
    for (char32_t c : text)
        units += c >= 0x10000 ? 2 : 1;
    return units;
}

// The text's lines: one per line feed, and with `wrap` broken at spaces past the width.
std::vector<std::u32string> Lines(const std::u32string& text, int width, bool wrap)
{
    std::vector<std::u32string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(U'\n', start);
        const std::u32string piece = text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        std::u32string line;
        size_t at = 0;
        while (wrap && at < piece.size()) {
            const size_t space = piece.find(U' ', at);
            const std::u32string word = piece.substr(at, space == std::u32string::npos ? std::u32string::npos : space - at);
            const std::u32string tried = line.empty() ? word : line + U' ' + word;
            // A line breaks only if it already holds something, so a single word wider than the
            // box stays whole on its own line. With room for "one" but not "one two", "one" is
            // pushed and "two" starts the next line.
            if (!line.empty() && Font().Width(tried) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = tried;
            }
            if (space == std::u32string::npos) break;
            at = space + 1;
        }
        // Runs for an empty piece as well, so blank lines are kept and an empty text still counts
        // as one line.
        lines.push_back(wrap ? line : piece);
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Overwrites a text before its memory goes (edits may hold a password).
template <typename S> void Wipe(S& text)
{
    std::fill(text.begin(), text.end(), typename S::value_type(0));
    text.clear();
}

// --- drawing

struct SCanvas
{
    SDL_Surface* surface = nullptr; // ARGB8888

    // Colours are 0xRRGGBB, and the opaque alpha byte is added here. SDL_FillRect clips to the
    // surface, so a rectangle may reach past its edges.
    void Fill(int x, int y, int w, int h, uint32_t rgb)
    {
        SDL_Rect r{x, y, w, h};
        SDL_FillRect(surface, &r, 0xFF000000u | rgb);
    }
    // The border grows inwards from the given rectangle, so a thicker one takes no space outside
    // the control.
    void Frame(int x, int y, int w, int h, uint32_t rgb, int thickness = 1)
    {
        Fill(x, y, w, thickness, rgb);
        Fill(x, y + h - thickness, w, thickness, rgb);
        Fill(x, y, thickness, h, rgb);
        Fill(x + w - thickness, y, thickness, h, rgb);
    }
    void Blend(int x, int y, uint32_t rgb, uint8_t coverage, const SDL_Rect& clip)
    {
        // A pixel must lie inside both the clip and the surface. The second test protects memory,
        // since a control's rectangle comes from the layout and may extend beyond the canvas.
        if (x < clip.x || y < clip.y || x >= clip.x + clip.w || y >= clip.y + clip.h) return;
        if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return;
        auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch) + x;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t under = (*p >> shift) & 0xFF, over = (rgb >> shift) & 0xFF;
            // A weighted mean for each colour channel: black ink at coverage 128 over white gives
            // (0 * 128 + 255 * 127) / 255 = 127.
            out |= ((over * coverage + under * (255u - coverage)) / 255u) << shift;
        }
        *p = out;
    }
    // One line of text with its top at y; returns the pen's end.
    int Text(int x, int y, const std::u32string& text, uint32_t rgb, const SDL_Rect& clip)
    {
        SDialogFont& font = Font();
        for (char32_t c : text) {
            const SGlyph& g = font.Glyph(c);
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col)
                    if (uint8_t a = g.coverage[size_t(row * g.width + col)])
                        Blend(x + g.left + col, y + font.ascender - g.top + row, rgb, a, clip);
            x += g.advance;
        }
        return x;
    }
};

// --- windows

struct SControl
{
    // desc is the window's own copy of the layout entry and also holds a list's items. The live
    // text is kept in text as code points, and caret is an index into it from 0 to its size.
    // selected is -1 while no item is chosen.
    SOsDialogControl desc;
    std::u32string text;
    size_t caret = 0;
    int selected = -1;
    int scroll = 0; // the first list item shown
};

// Decides both where Tab can stop and what a click can hit; labels are neither.
bool Focusable(const SControl& c)
{
    return c.desc.kind == EOsDialogControl::Edit || c.desc.kind == EOsDialogControl::Password ||
           c.desc.kind == EOsDialogControl::Button || c.desc.kind == EOsDialogControl::DefaultButton ||
           c.desc.kind == EOsDialogControl::List;
}

bool IsEdit(const SControl& c)
{
    return c.desc.kind == EOsDialogControl::Edit || c.desc.kind == EOsDialogControl::Password;
}

bool IsButton(const SControl& c)
{
    return c.desc.kind == EOsDialogControl::Button || c.desc.kind == EOsDialogControl::DefaultButton;
}

// What an event amounts to for the callback. Key and Click return it rather than calling back
// themselves, which leaves Handle free to repaint first. item is -1 where no list item is meant,
// and control is 0 for a cancel.
struct SAction
{
    EOsDialogAction action;
    int32_t control;
    int32_t item;
};

} // namespace

// One open dialog, owned by the registry in Windows(); the pointer handed to callers only refers
// to it. It owns its SDL window and canvas, and destroying it wipes the control texts before
// releasing both.
struct SOsDialogWindow
{
    SDL_Window* window = nullptr;
    uint32_t id = 0;
    SCanvas canvas;
    std::vector<SControl> controls;
    int focus = -1;
    OsDialogCallback callback = nullptr;
    void* user = nullptr;

    ~SOsDialogWindow()
    {
        for (SControl& c : controls)
            Wipe(c.text);
        if (canvas.surface != nullptr) SDL_FreeSurface(canvas.surface);
        if (window != nullptr) SDL_DestroyWindow(window);
    }

    SControl* Find(int32_t control)
    {
        for (SControl& c : controls)
            if (c.desc.id == control) return &c;
        return nullptr;
    }

    int VisibleItems(const SControl& c) const
    {
        const int line = Font().lineHeight;
        // Whole rows that fit between the paddings: a height of 100 with 13-pixel lines gives 94 /
        // 13 = 7. At least one is reported, so scrolling in Select always has a row to work with.
        return line > 0 ? std::max(1, (c.desc.height - 2 * kPadding) / line) : 1;
    }

    void DrawControl(const SControl& c, bool focused)
    {
        const SOsDialogControl& d = c.desc;
        const SDL_Rect box{d.x, d.y, d.width, d.height};
        const SDL_Rect inner{d.x + kPadding, d.y + 1, d.width - 2 * kPadding, d.height - 2};
        const int line = Font().lineHeight;
        switch (d.kind) {
        case EOsDialogControl::Label:
        case EOsDialogControl::CentredLabel: {
            int y = d.y;
            for (const std::u32string& l : Lines(c.text, d.width, true)) {
                const int x = d.kind == EOsDialogControl::Label ? d.x : d.x + (d.width - Font().Width(l)) / 2;
                canvas.Text(x, y, l, kInk, box);
                y += line;
            }
            break;
        }
        case EOsDialogControl::Edit:
        case EOsDialogControl::Password: {
            canvas.Fill(d.x, d.y, d.width, d.height, kWhite);
            canvas.Frame(d.x, d.y, d.width, d.height, focused ? kAccent : kBorder);
            // One mask character per code point keeps the caret index valid for the masked text,
            // so the lines below serve both kinds of edit.
            std::u32string shown = d.kind == EOsDialogControl::Password ? std::u32string(c.text.size(), kMask) : c.text;
            std::u32string before = shown.substr(0, c.caret);
            // The caret stays in view: the text scrolls left as far as it must.
            int x = inner.x;
            const int caretAt = Font().Width(before);
            // With 100 pixels inside and the caret at 130, x moves left by 32 and the caret lands
            // at 98, just inside the right edge.
            if (caretAt > inner.w - 2) x -= caretAt - (inner.w - 2);
            const int y = d.y + (d.height - line) / 2;
            canvas.Text(x, y, shown, kInk, inner);
            if (focused) canvas.Fill(x + caretAt, y, 1, line, kInk);
            // Both are further copies of what the user typed, so they are wiped like the original.
            Wipe(shown);
            Wipe(before);
            break;
        }
        case EOsDialogControl::Button:
        case EOsDialogControl::DefaultButton: {
            canvas.Fill(d.x, d.y, d.width, d.height, kButtonFace);
            const bool strong = d.kind == EOsDialogControl::DefaultButton || focused;
            canvas.Frame(d.x, d.y, d.width, d.height, strong ? kAccent : kButtonBorder, strong ? 2 : 1);
            canvas.Text(d.x + (d.width - Font().Width(c.text)) / 2, d.y + (d.height - line) / 2, c.text, kInk, box);
            break;
        }
        case EOsDialogControl::List: {
            canvas.Fill(d.x, d.y, d.width, d.height, kWhite);
            canvas.Frame(d.x, d.y, d.width, d.height, focused ? kAccent : kBorder);
            const int count = VisibleItems(c);
            // Stops at the last row that fits or the last item, whichever comes first.
            for (int i = 0; i < count && c.scroll + i < int(d.items.size()); ++i) {
                const int item = c.scroll + i;
                const int y = d.y + kPadding + i * line;
                const bool selected = item == c.selected;
                if (selected) canvas.Fill(d.x + 1, y, d.width - 2, line, kAccent);
                canvas.Text(inner.x, y, FromUtf8(d.items[size_t(item)]), selected ? kWhite : kInk, inner);
            }
            break;
        }
        }
    }

    void Redraw()
    {
        canvas.Fill(0, 0, canvas.surface->w, canvas.surface->h, kFace);
        for (size_t i = 0; i < controls.size(); ++i)
            DrawControl(controls[i], int(i) == focus);
        // The surface is fetched anew for each repaint, because SDL may invalidate an earlier one
        // when the window changes. If there is none, the canvas is still up to date for the next
        // attempt.
        if (SDL_Surface* target = SDL_GetWindowSurface(window)) {
            SDL_BlitSurface(canvas.surface, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window);
        }
    }

    void MoveFocus(int direction)
    {
        const int n = int(controls.size());
        // With nothing focused, the start is chosen so that the first step lands on control 0
        // going forwards, or on n - 1 going backwards.
        int i = focus >= 0 ? focus : direction > 0 ? -1 : 0;
        // At most one full round: if no other control can take the focus, it comes back to the
        // present one or stays unset.
        for (int step = 0; step < n; ++step) {
            i = (i + direction + n) % n;
            if (Focusable(controls[size_t(i)])) {
                focus = i;
                return;
            }
        }
    }

    std::optional<SAction> PressDefault()
    {
        for (const SControl& c : controls)
            if (c.desc.kind == EOsDialogControl::DefaultButton) return SAction{EOsDialogAction::Pressed, c.desc.id, -1};
        return std::nullopt;
    }

    void Insert(SControl& c, const std::u32string& typed)
    {
        for (char32_t ch : typed) {
            // Control characters are dropped, so line breaks in pasted text vanish. A character
            // that doesn't fit is skipped without ending the loop: at 4095 units a two-unit
            // character is left out, but a later one-unit character still goes in.
            if (ch < 0x20 || Utf16Units(c.text) + (ch >= 0x10000 ? 2 : 1) > kEditMaxUnits) continue;
            c.text.insert(c.caret++, 1, ch);
        }
    }

    // Selects an item and scrolls just far enough to show it. An index outside the list changes
    // nothing and yields no action, which is what stops the arrow keys at both ends.
    std::optional<SAction> Select(SControl& c, int item)
    {
        if (item < 0 || item >= int(c.desc.items.size())) return std::nullopt;
        c.selected = item;
        const int shown = VisibleItems(c);
        if (item < c.scroll) c.scroll = item;
        // With 7 rows shown from 0, choosing item 9 sets scroll to 3, so rows 3 to 9 are visible.
        if (item >= c.scroll + shown) c.scroll = item - shown + 1;
        return SAction{EOsDialogAction::Selected, c.desc.id, item};
    }

    // Handles the keys that act rather than type; characters arrive separately as SDL_TEXTINPUT.
    // Enter goes to a list's chosen item first, then to a focused button, then to the default
    // button.
    std::optional<SAction> Key(const SDL_KeyboardEvent& k)
    {
        SControl* f = focus >= 0 ? &controls[size_t(focus)] : nullptr;
        switch (k.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (f != nullptr && f->desc.kind == EOsDialogControl::List && f->selected >= 0)
                return SAction{EOsDialogAction::Activated, f->desc.id, f->selected};
            if (f != nullptr && IsButton(*f)) return SAction{EOsDialogAction::Pressed, f->desc.id, -1};
            return PressDefault();
        case SDLK_ESCAPE:
            return SAction{EOsDialogAction::Cancelled, 0, -1};
        case SDLK_TAB:
            MoveFocus((k.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1);
            return std::nullopt;
        case SDLK_SPACE:
            if (f != nullptr && IsButton(*f)) return SAction{EOsDialogAction::Pressed, f->desc.id, -1};
            return std::nullopt;
        default:
            break;
        }
        if (f != nullptr && f->desc.kind == EOsDialogControl::List) {
            if (k.keysym.sym == SDLK_DOWN) return Select(*f, f->selected + 1);
            // With nothing selected, Up picks the first item, as Down does by going from -1 to 0.
            if (k.keysym.sym == SDLK_UP) return Select(*f, f->selected < 0 ? 0 : f->selected - 1);
            return std::nullopt;
        }
        if (f == nullptr || !IsEdit(*f)) return std::nullopt;
        switch (k.keysym.sym) {
        case SDLK_BACKSPACE:
            if (f->caret > 0) f->text.erase(--f->caret, 1);
            break;
        case SDLK_DELETE:
            if (f->caret < f->text.size()) f->text.erase(f->caret, 1);
            break;
        case SDLK_LEFT:
            if (f->caret > 0) --f->caret;
            break;
        case SDLK_RIGHT:
            if (f->caret < f->text.size()) ++f->caret;
            break;
        case SDLK_HOME:
            f->caret = 0;
            break;
        case SDLK_END:
            f->caret = f->text.size();
            break;
        case SDLK_v:
            // The paste goes through Insert, so the length limit and the control character filter
            // apply to it as well.
            if ((k.keysym.mod & KMOD_CTRL) != 0 && SDL_HasClipboardText()) {
                char* pasted = SDL_GetClipboardText();
                Insert(*f, FromUtf8(pasted != nullptr ? pasted : ""));
                SDL_free(pasted);
            }
            break;
        default:
            break;
        }
        return std::nullopt;
    }

    std::optional<SAction> Click(const SDL_MouseButtonEvent& b)
    {
        if (b.button != SDL_BUTTON_LEFT) return std::nullopt;
        for (size_t i = 0; i < controls.size(); ++i) {
            SControl& c = controls[i];
            const SOsDialogControl& d = c.desc;
            // The right and bottom edges are exclusive, so two controls that touch never both
            // claim a pixel. Where controls overlap, the earlier one in the layout wins.
            if (!Focusable(c) || b.x < d.x || b.y < d.y || b.x >= d.x + d.width || b.y >= d.y + d.height) continue;
            focus = int(i);
            if (IsButton(c)) return SAction{EOsDialogAction::Pressed, d.id, -1};
            // A click always puts the caret at the end of the text, wherever in the box it lands.
            if (IsEdit(c)) c.caret = c.text.size();
            if (d.kind == EOsDialogControl::List && Font().lineHeight > 0) {
                // The row under the pointer plus the rows scrolled away: a click 30 pixels below
                // the list's top, with 13-pixel lines, gives (30 - 3) / 13 = 2. Select rejects a
                // row below the last item.
                const int item = c.scroll + (b.y - d.y - kPadding) / Font().lineHeight;
                std::optional<SAction> selected = Select(c, item);
                // The second click of a double click reports Activated in place of Selected, so
                // the callback gets one action per click.
                if (selected && b.clicks >= 2) selected->action = EOsDialogAction::Activated;
                return selected;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Every list in the window scrolls, wherever the pointer is. A positive y moves towards the
    // top, three rows a notch; 20 items with 7 visible stop at 13.
    void Wheel(const SDL_MouseWheelEvent& w)
    {
        for (SControl& c : controls) {
            if (c.desc.kind != EOsDialogControl::List) continue;
            const int last = std::max(0, int(c.desc.items.size()) - VisibleItems(c));
            c.scroll = std::clamp(c.scroll - w.y * 3, 0, last);
        }
    }

    void Handle(const SDL_Event& ev)
    {
        std::optional<SAction> action;
        switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) action = SAction{EOsDialogAction::Cancelled, 0, -1};
            break;
        case SDL_KEYDOWN:
            action = Key(ev.key);
            break;
        case SDL_TEXTINPUT:
            if (focus >= 0 && IsEdit(controls[size_t(focus)])) {
                std::string typed = ev.text.text;
                Insert(controls[size_t(focus)], FromUtf8(typed));
                Wipe(typed);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            action = Click(ev.button);
            break;
        case SDL_MOUSEWHEEL:
            Wheel(ev.wheel);
            break;
        default:
            break;
        }
        Redraw();
        // The action is a local copy and nothing touches a member after this call, so the callback
        // can close this very window.
        if (action && callback != nullptr) callback(user, action->action, action->control, action->item);
    }
};

namespace {

// Holds pointers rather than the windows themselves, so the addresses given to callers survive
// when the list grows or shrinks.
std::vector<std::unique_ptr<SOsDialogWindow>>& Windows()
{
    static std::vector<std::unique_ptr<SOsDialogWindow>> windows;
    return windows;
}

// Each SDL event type keeps its window id in its own union member. 0 is never a real SDL window
// id, so it stands for events that belong to no window.
uint32_t WindowIdOf(const SDL_Event& ev)
{
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        return ev.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return ev.key.windowID;
    case SDL_TEXTINPUT:
        return ev.text.windowID;
    case SDL_TEXTEDITING:
        return ev.edit.windowID;
    case SDL_MOUSEMOTION:
        return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return ev.button.windowID;
    case SDL_MOUSEWHEEL:
        return ev.wheel.windowID;
    default:
        return 0;
    }
}

} // namespace

bool SdlDialog_Route(const SDL_Event& event)
{
    const uint32_t id = WindowIdOf(event);
    if (id == 0) return false;
    for (const auto& w : Windows()) {
        if (w->id != id) continue;
        w->Handle(event);
        // Returns at once because the callback may have opened or closed windows, which would
        // invalidate this loop's iterators.
        return true;
    }
    return false;
}

bool OsDialogFont_Metrics(int* averageWidth, int* lineHeight)
{
    SDialogFont& font = Font();
    // On failure the outputs are left untouched, so they may be read only after a true result.
    if (!font.Ready()) return false;
    *averageWidth = font.averageWidth;
    *lineHeight = font.lineHeight;
    return true;
}

int OsDialogFont_TextHeight(const char* text, int width, bool wrap)
{
    if (!Font().Ready()) return 0;
    // Uses the same line breaking as label drawing, so a label given this height with wrap on
    // shows all its lines: three lines of 13 pixels need 39. Null counts as empty text and still
    // takes one line.
    return int(Lines(FromUtf8(text != nullptr ? text : ""), width, wrap).size()) * Font().lineHeight;
}

bool OsDialogWindow_Available()
{
    // The display is checked first, so a run without one never loads the font from here.
    return OsDialog_HasDisplay() && Font().Ready();
}

SOsDialogWindow* OsDialogWindow_Open(const SOsDialogLayout& layout, OsDialogCallback callback, void* user)
{
    if (!OsDialogWindow_Available()) return nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return nullptr;
    // A window surface would otherwise be drawn through a renderer of its own, whose GL
    // context would take the game's place as the current one.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    auto w = std::make_unique<SOsDialogWindow>();
    w->window = SDL_CreateWindow(layout.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout.width,
                                 layout.height, SDL_WINDOW_SHOWN);
    w->canvas.surface = SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
    // Whichever of the two was created is released by the destructor as w goes out of scope.
    // Nothing is registered yet, so no event can reach a half-built window.
    if (w->window == nullptr || w->canvas.surface == nullptr) return nullptr;
    w->id = SDL_GetWindowID(w->window);
    w->callback = callback;
    w->user = user;
    for (const SOsDialogControl& c : layout.controls) {
        SControl control{c, FromUtf8(c.text)};
        control.caret = control.text.size();
        w->controls.push_back(std::move(control));
    }
    // The first edit takes the focus, else the default button.
    for (size_t i = 0; i < w->controls.size() && w->focus < 0; ++i)
        if (IsEdit(w->controls[i])) w->focus = int(i);
    for (size_t i = 0; i < w->controls.size() && w->focus < 0; ++i)
        if (w->controls[i].desc.kind == EOsDialogControl::DefaultButton) w->focus = int(i);
    SDL_RaiseWindow(w->window);
    // SDL sends SDL_TEXTINPUT events only while text input is on, and the edits get their
    // characters from those alone.
    SDL_StartTextInput();
    w->Redraw();
    // From here the registry owns the window, and the returned pointer is good until
    // OsDialogWindow_Close.
    Windows().push_back(std::move(w));
    return Windows().back().get();
}

void OsDialogWindow_Close(SOsDialogWindow* window)
{
    auto& windows = Windows();
    // The pointer is only compared, never followed, so null or an already closed window does
    // nothing. Erasing the entry destroys the window.
    std::erase_if(windows, [window](const std::unique_ptr<SOsDialogWindow>& w) { return w.get() == window; });
}

std::string OsDialogWindow_GetText(SOsDialogWindow* window, int32_t control)
{
    const SControl* c = window != nullptr ? window->Find(control) : nullptr;
    // A missing window or control gives the same empty string as an empty edit.
    return c != nullptr ? ToUtf8(c->text) : std::string();
}

void OsDialogWindow_SetText(SOsDialogWindow* window, int32_t control, const char* text)
{
    SControl* c = window != nullptr ? window->Find(control) : nullptr;
    if (c == nullptr) return;
    Wipe(c->text);
    // Insert writes at the caret, which must not point past the text just cleared.
    c->caret = 0;
    // Edits get the same filter and limit as typed text. Other controls are assigned directly,
    // since labels need the line feeds that Insert would drop.
    if (IsEdit(*c))
        window->Insert(*c, FromUtf8(text != nullptr ? text : ""));
    else
        c->text = FromUtf8(text != nullptr ? text : "");
    c->caret = c->text.size();
    window->Redraw();
}

void OsDialogWindow_SetItems(SOsDialogWindow* window, int32_t control, const std::vector<std::string>& items)
{
    SControl* c = window != nullptr ? window->Find(control) : nullptr;
    if (c == nullptr) return;
    c->desc.items = items;
    // The old selection and scroll position could lie beyond the end of the new items.
    c->selected = -1;
    c->scroll = 0;
    window->Redraw();
}

// Waits up to timeoutMs for a first event, then handles everything queued. True means a quit
// request was among them; a timeout and ordinary events both give false.
bool OsDialogWindow_Pump(int timeoutMs)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, timeoutMs) == 0) return false;
    bool quit = false;
    do {
        // A quit is remembered rather than returned at once, so the events queued behind it are
        // still delivered.
        quit = quit || ev.type == SDL_QUIT;
        SdlWindow_Translate(ev); // a dialog window's event reaches its dialog from there
    } while (SDL_PollEvent(&ev) != 0);
    return quit;
}
