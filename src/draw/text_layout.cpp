// text_layout.cpp: the text state, line splitting, alignment and measuring. Every entry
// point resolves the font, splits the text into one list and hands each line to the font's
// line renderer. Nothing here runs script code, so the one scratch list is never in use
// twice at a time.
#include "draw/text_layout.h"

#include "draw/draw_state.h"
#include "draw/font.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/real_to_integer.h"
#include "value/utf8.h"
#include "vm/vm_services.h"
#include "vm/debug_overlay.h"

#include <algorithm>
#include <cmath>

// Draws and measures multi-line text, along two paths that share g_ActiveFont. On the plain path,
// Split selects the font and GR_Text_SplitLines cuts a decoded copy into zero-terminated lines;
// the drawing functions then shift the pen by the alignments and step it by the separation, while
// the measuring ones use the widest line or the line count. On the box path, GR_Text_Layout fills
// a list owned by the caller and GR_Text_DrawLayout draws it. The box path selects a font only
// when none is active, so a caller who wants the current one must call GR_Text_SelectFont first.
int32_t g_TextFont = -1;
int32_t g_TextHalign = 0;
int32_t g_TextValign = 0;
CFontVX* g_ActiveFont = nullptr;

namespace {

// Also a sentinel: GR_Text_SplitLines tests for equality with it to skip measuring, so a width of
// exactly this value counts as unlimited.
constexpr int32_t kNoLimit = 10000000;
constexpr uint32_t kCR = 13, kLF = 10;

TStringList& Scratch()
{
    static TStringList list;
    return list;
}

bool IsLineBreak(uint32_t c)
{
    return c == kCR || c == kLF;
}

void Decode(const char* text, std::vector<uint32_t>* out)
{
    for (const char* cursor = text; *cursor != '\0';)
        out->push_back(UTF8_DecodeNext(cursor));
    // The closing 0 ends the last line and stops the scans that have no bounds test. Callers take
    // the text length as size() - 1, which is 0 for an empty text.
    out->push_back(0);
}

void Append(TStringList* list, int32_t start)
{
    // The line points into the buffer, so decoding must be finished before the first line is
    // added: growing the buffer later could leave dangling pointers, and a copied list would still
    // point into the original's buffer.
    STextLine line;
    line.text = list->buffer.data() + start;
    list->lines.push_back(line);
}

void ReportUnfit(const char* text, int32_t width)
{
    // The call stack string is owned here and goes back through MemoryManager; a null one prints
    // as an empty string.
    char* stack = VM_BuildCallStackString();
    g_OutputConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width,
                            stack != nullptr ? stack : "");
    MemoryManager::Free(stack);
}

// The line height, or the separation when one is given.
int32_t Separation(const CFontVX* font, int32_t separation)
{
    // Only a negative value means "not given"; 0 is a real separation and puts the lines on top of
    // each other.
    return separation < 0 ? font->GetHeight("M") : separation;
}

// A line's start relative to the pen for the horizontal alignment (halves truncate); left
// aligned lines are not measured.
float AlignedOffset(CFontVX* font, const uint32_t* line)
{
    // A width of 15 gives -7 when centred and -15 when right aligned.
    if (g_TextHalign == 0) return 0.0f;
    const int32_t width = font->GetLineWidth(line, 0.0f);
    return float(g_TextHalign == 1 ? -(width / 2) : -width);
}

// Splits into the scratch list with the selected font; null for a null text.
TStringList* Split(const char* text, int32_t width)
{
    // The font must be selected before splitting, because the splitter measures with g_ActiveFont
    // and the callers read it afterwards. The returned list is the shared scratch one and holds
    // its lines only until the next Split.
    GR_Text_SelectFont();
    if (text == nullptr) return nullptr;
    GR_Text_SplitLines(text, width, &Scratch());
    return &Scratch();
}

} // namespace

bool Text_IsBreakSpace(uint32_t c)
{
    // The terminator 0 counts as a break space, which lets the forward walk over an overlong word
    // in GR_Text_SplitLines stop at the end of the text without a bounds test.
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

void GR_Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        g_TextFont = font;
        return;
    }
    // An index with no font behind it is not stored: the state goes back to -1 and the default
    // font is made ready.
    Font_CreateDefault();
    g_TextFont = -1;
}

int32_t GR_Text_GetFont()
{
    return g_TextFont;
}

void GR_Text_SetHalign(int32_t halign)
{
    g_TextHalign = halign == 1 || halign == 2 ? halign : 0;
}

int32_t GR_Text_GetHalign()
{
    return g_TextHalign;
}

void GR_Text_SetValign(int32_t valign)
{
    g_TextValign = valign == 1 || valign == 2 ? valign : 0;
}

int32_t GR_Text_GetValign()
{
    return g_TextValign;
}

CFontVX* GR_Text_SelectFont()
{
    // The index is looked up afresh each time, so one that no longer resolves falls back to the
    // default font while g_TextFont keeps its value.
    CFontVX* font = Font_Get(g_TextFont);
    g_ActiveFont = font != nullptr ? font : Font_CreateDefault();
    return g_ActiveFont;
}

void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list)
{
    if (text == nullptr) return;
    list->Clear();
    Decode(text, &list->buffer);
    const int32_t n = int32_t(list->buffer.size()) - 1;
    // An empty text gives an empty list, not one empty line; GR_Text_Height relies on this to
    // return 0.
    if (n < 1) return;
    CFontVX* font = g_ActiveFont != nullptr ? g_ActiveFont : GR_Text_SelectFont();
    uint32_t* b = list->buffer.data();
    const int32_t limit = width >= 0 ? width : kNoLimit;
    int32_t start = 0, pos = 0;
    // Lets a pass that starts on the second half of a break pair recognise it. For CR LF, the CR
    // ends the line and leaves 13 here; the next pass stops at once on the LF, sees the 13 and
    // skips it.
    uint32_t ch = b[0]; // carried across passes
    for (;; pos++) {
        start = pos;
        if (start >= n) break;
        int64_t sum = 0;
        if (limit == kNoLimit) {
            for (; pos < n && !IsLineBreak(b[pos]); pos++)
                ch = b[pos + 1];
        } else {
            // Leading spaces use up width like other characters, but stay out of the word search
            // that follows.
            for (; pos < n && sum < limit && b[pos] == ' '; pos++)
                sum += font->GetCharShift(' ');
            // Stops at the first character that reaches or passes the limit. With advances of 10
            // and a limit of 25 the sums run 10, 20, 30, so pos is 3 here and the step back below
            // makes it 2; a sum equal to the limit still fits.
            for (; pos < n && sum < limit && !IsLineBreak(b[pos]); pos++) {
                sum += font->GetCharShift(int32_t(b[pos]));
                ch = b[pos + 1];
            }
        }
        // The second character of a CR LF or LF CR pair ends no line.
        if ((ch == kLF && b[pos] == kCR) || (ch == kCR && b[pos] == kLF)) continue;
        if (limit == kNoLimit) {
            ch = b[pos];
            b[pos] = 0;
            Append(list, start);
            continue;
        }
        if (sum > limit) pos--; // the character that crossed the limit starts the next line
        if (IsLineBreak(b[pos])) {
            b[pos] = 0;
            Append(list, start);
            continue;
        }
        if (pos == start) {
            // Not even one character fits, so going on would never advance. The lines found so far
            // stay in the list and the rest of the text is dropped.
            ReportUnfit(text, limit);
            return;
        }
        if (pos < n && !Text_IsBreakSpace(b[pos])) {
            // Inside a word: break at the last space, or keep an overlong word whole.
            int32_t q = pos;
            // pos is greater than start here, so stepping back before the first test cannot leave
            // the line.
            do
                q--;
            while (b[q] != ' ' && q != start);
            // With advances of 10 and a limit of 80, "hello world" stops at index 8, inside
            // "world"; the walk back finds the space at 5, so the lines are "hello" and "world". A
            // space at start itself does not count, as breaking there would give an empty line.
            if (b[q] == ' ' && q > start)
                pos = q;
            else
                while (!Text_IsBreakSpace(b[pos]))
                    pos++;
        }
        // Trailing break spaces go, unless the line has nothing else: earlier lines are done.
        int32_t k = pos;
        while (k > start && Text_IsBreakSpace(b[k - 1]))
            k--;
        if (k > start) b[k] = 0;
        // pos is on a break space or the final terminator by now, so overwriting it, and stepping
        // over it in the loop header, loses no visible character.
        b[pos] = 0;
        Append(list, start);
    }
}

namespace {

struct SParagraph
{
    // Offsets in code points, with the break characters left out of the length.
    int32_t start;
    int32_t length;
};

// Cuts the buffer into paragraphs at CR and LF (CR LF and LF CR are one break), ending each
// in place; a trailing break adds no empty paragraph.
void FindParagraphs(uint32_t* b, int32_t n, std::vector<SParagraph>* out)
{
    out->clear();
    int32_t start = 0;
    for (int32_t i = 0; i < n; i++) {
        const uint32_t c = b[i];
        if (!IsLineBreak(c)) continue;
        out->push_back({start, i - start});
        b[i] = 0;
        // Only two different break characters form a pair. LF LF is two breaks, so "a", LF, LF,
        // "b" gives paragraphs of length 1, 0 and 1.
        if (i + 1 < n && IsLineBreak(b[i + 1]) && b[i + 1] != c) b[++i] = 0;
        start = i + 1;
    }
    if (start < n) out->push_back({start, n - start});
}

STextLine& AddLine(TStringList* list, int32_t start, float y, float width, int32_t words)
{
    STextLine line;
    line.text = list->buffer.data() + start;
    line.y = y;
    line.width = width;
    line.wordCount = words;
    list->lines.push_back(line);
    return list->lines.back();
}

// Shortens a run of spaces at `at` to one, moving the rest of the paragraph (up to `*end`,
// its terminating 0 included) back in place.
void CollapseSpaces(uint32_t* b, int32_t at, int32_t* end)
{
    // The first cell may already be 0, because the layout may have just ended a line there; it
    // still counts as part of the run.
    int32_t run = 0;
    while (at + run < *end && (b[at + run] == ' ' || (run == 0 && b[at] == 0)))
        run++;
    if (run < 2) return;
    const int32_t cut = run - 1;
    // For "a", three spaces, "b" with at 1 and end 5, cut is 2: the "b" moves to 2, the terminator
    // to 3, and end becomes 3. The caller's loop bound shrinks with it.
    for (int32_t i = at + 1; i + cut <= *end; i++)
        b[i] = b[i + cut];
    *end -= cut;
}

} // namespace

void GR_Text_Layout(const char* text, TStringList* list, int32_t boxWidth, int32_t boxHeight, int32_t alignment,
                    bool wrap, float letterSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                    float* outHeight)
{
    if (text == nullptr) return;
    list->Clear();
    Decode(text, &list->buffer);
    CFontVX* font = g_ActiveFont != nullptr ? g_ActiveFont : GR_Text_SelectFont();
    uint32_t* b = list->buffer.data();
    static std::vector<SParagraph> paragraphs;
    FindParagraphs(b, int32_t(list->buffer.size()) - 1, &paragraphs);

    const float h = float(font->m_lineHeight);
    const float gap = float(font->GetCharShift(' ')) + letterSpacing;
    const float box = float(boxWidth);
    float y = 0.0f, widest = 0.0f;
    for (size_t p = 0; p < paragraphs.size(); p++) {
        int32_t pos = paragraphs[p].start;
        int32_t end = pos + paragraphs[p].length;
        if (!wrap) {
            const float width = float(font->GetLineWidth(b + pos, letterSpacing));
            widest = std::max(widest, width);
            STextLine& line = AddLine(list, pos, y, width, 0);
            y += h + lineSpacing;
            // Unwrapped paragraphs are spaced as plain lines. The paragraph spacing is added once,
            // after the last, so that the total below can subtract it again.
            if (p + 1 == paragraphs.size()) {
                line.lastOfParagraph = 1;
                y += paragraphSpacing;
            }
            continue;
        }
        while (pos < end && b[pos] == ' ')
            pos++;
        if (pos == end) {
            // A blank paragraph takes up height but adds no line to the list.
            y += h + lineSpacing + paragraphSpacing;
            continue;
        }
        const size_t first = list->lines.size();
        int32_t lineStart = pos, previousEnd = pos, words = 0;
        float w = 0.0f;
        while (pos < end) {
            const int32_t wordStart = pos;
            while (pos < end && b[pos] != ' ')
                pos++;
            const float g = font->GetRangeWidth(b + wordStart, pos - wordStart, letterSpacing);
            if (w + g > box && words == 0) {
                // An overlong first word is a line of its own.
                AddLine(list, lineStart, y, g, 1);
                widest = std::max(widest, g);
                // Ends the overlong word in place. When it is also the last word, lineStart lands
                // beyond end and no tail line is added after the loop.
                b[pos] = 0;
                lineStart = pos + 1;
                w = 0.0f;
                y += h + lineSpacing;
            } else if (w + g > box) {
                // Cuts at the space after the previous word and carries the current word over.
                // With a box of 100, a gap of 5 and words of 40, 50 and 30, w goes 40, 95; then 95
                // + 30 is too wide, so a line of width 95 with 2 words is stored and w restarts at
                // 30.
                b[previousEnd] = 0;
                AddLine(list, lineStart, y, w, words);
                widest = std::max(widest, w);
                lineStart = wordStart;
                w = g;
                words = 1;
                y += h + lineSpacing;
            } else {
                w = words == 0 ? g : w + gap + g;
                words++;
            }
            previousEnd = pos;
            // Must run after the cuts above and before pos moves on, so that the next word starts
            // exactly one cell later.
            CollapseSpaces(b, pos, &end);
            if (pos < end) pos++;
        }
        if (lineStart < end) {
            const float width = font->GetRangeWidth(b + lineStart, end - lineStart, letterSpacing);
            widest = std::max(widest, width);
            AddLine(list, lineStart, y, width, words);
            y += h + lineSpacing;
        }
        // Marks the paragraph's final line, which justification leaves unstretched.
        if (list->lines.size() > first) list->lines.back().lastOfParagraph = 1;
        y += paragraphSpacing;
    }

    // Takes back the spacing added after the last line. Two unwrapped lines of height 20 with line
    // spacing 4 give 44.
    const float total = y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const int32_t valign = alignment >> 8;
        // A total of 44 in a box 100 high moves the lines down by 28 for middle and 56 for bottom;
        // text taller than the box gets a negative shift and starts above it.
        float d = 0.0f;
        if (valign == 1)
            d = (float(boxHeight) - total) * 0.5f;
        else if (valign == 2)
            d = float(boxHeight) - total;
        if (d != 0.0f)
            for (STextLine& line : list->lines)
                line.y += d;
    }
    const int32_t halign = alignment & 0xFF;
    if (halign != 0) {
        // Without wrapping there is no box to align in, so lines are aligned against the widest
        // one.
        const float room = wrap ? box : widest;
        for (STextLine& line : list->lines) {
            if (halign == 1)
                line.x = (room - line.width) * 0.5f;
            else if (halign == 2)
                line.x = room - line.width;
            else if (halign == 3 && line.lastOfParagraph == 0 && line.wordCount > 1)
                line.spacing = (room - line.width) / float(line.wordCount - 1);
        }
    }
    if (outWidth != nullptr) *outWidth = widest;
    if (outHeight != nullptr) *outHeight = total;
}

void GR_Text_DrawLayout(float x, float y, const TStringList* list, float letterSpacing)
{
    // Draws with the font active now, which need not be the one the list was measured with; select
    // the same font before both calls.
    CFontVX* font = g_ActiveFont != nullptr ? g_ActiveFont : GR_Text_SelectFont();
    for (const STextLine& line : list->lines)
        if (line.text[0] != 0)
            font->DrawLineSpaced(x + line.x, y + line.y, line.text, g_DrawColour, GR_Draw_GetAlpha(), letterSpacing,
                                 line.spacing);
}

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    CSectionScope section(kSectionTextColour, "Text");
    TStringList* list = Split(text, width);
    if (list == nullptr) return;
    CFontVX* font = g_ActiveFont;
    const int32_t h = font->GetHeight("M");
    // Kept in 64 bits so that a large separation times the line count cannot overflow.
    const int64_t sep = Separation(font, separation);
    const int64_t count = list->Count();
    // The block is one glyph height plus the steps between lines. With h 20, separation 24 and 3
    // lines, middle moves up by 10 + 24 = 34 and bottom by 20 + 48 = 68.
    if (g_TextValign == 1)
        y -= float(h / 2) + float((count - 1) * sep / 2);
    else if (g_TextValign == 2)
        y -= float(h) + float((count - 1) * sep);
    for (const STextLine& line : list->lines) {
        if (line.text[0] != 0) {
            font->DrawLine(x + AlignedOffset(font, line.text), y, line.text, g_DrawColour,
                           GR_Draw_GetAlpha());
        }
        y += float(sep);
    }
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    TStringList* list = Split(text, width);
    if (list == nullptr) return;
    CFontVX* font = g_ActiveFont;
    const int64_t sep = Separation(font, separation);
    const int64_t count = list->Count();
    // Here each line counts for a full separation and the glyph height plays no part: 3 lines at
    // 24 move up by 36 for middle and 72 for bottom.
    if (g_TextValign == 1)
        y -= float(count * sep / 2);
    else if (g_TextValign == 2)
        y -= float(count * sep);
    for (const STextLine& line : list->lines) {
        if (line.text[0] != 0) {
            font->DrawLineColour(x + AlignedOffset(font, line.text), y, line.text, c1, c2, c3, c4, alpha);
        }
        y += float(sep);
    }
}

namespace {

// The transformed forms: lines step along the rotated y axis; each line starts where its
// alignment puts it along the rotated x axis.
template <typename DrawFn>
void DrawTransformedLines(float x, float y, const char* text, int32_t separation, int32_t width, float xScale,
                          float yScale, float angle, DrawFn draw)
{
    TStringList* list = Split(text, width);
    if (list == nullptr) return;
    CFontVX* font = g_ActiveFont;
    const float r = angle * 3.1415927f / 180.0f;
    const float sn = std::sin(r), cs = std::cos(r);
    const float sep = float(Separation(font, separation));
    // This is the step from one line to the next with y pointing down. At 90 degrees, with yScale
    // 2 and a separation of 20, it is 40 to the right and, up to rounding, 0 down.
    const float dx = sn * yScale * sep, dy = cs * yScale * sep;
    const float count = float(list->Count());
    if (g_TextValign == 1) {
        x -= count * dx * 0.5f;
        y -= count * dy * 0.5f;
    } else if (g_TextValign == 2) {
        x -= count * dx;
        y -= count * dy;
    }
    for (const STextLine& line : list->lines) {
        if (line.text[0] != 0) {
            const float w = float(font->GetLineWidth(line.text, 0.0f));
            // The offset along the line is kept as a float, so unlike AlignedOffset an odd width
            // is halved exactly. The draw call below turns it by the angle, hence the minus on the
            // y part.
            const float f =
                g_TextHalign == 1 ? -(w * xScale * 0.5f) : (g_TextHalign == 2 ? -(w * xScale) : 0.0f);
            draw(font, x + f * cs, y - f * sn, line.text, xScale * font->m_scaleX, yScale * font->m_scaleY);
        }
        x += dx;
        y += dy;
    }
}

} // namespace

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width,
                             float xScale, float yScale, float angle)
{
    DrawTransformedLines(
        x, y, text, separation, width, xScale, yScale, angle,
        [angle](CFontVX* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
            font->DrawLineTransformed(lx, ly, line, xs, ys, angle, g_DrawColour, GR_Draw_GetAlpha());
        });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xScale, float yScale, float angle, uint32_t c1, uint32_t c2,
                                   uint32_t c3, uint32_t c4, float alpha)
{
    DrawTransformedLines(x, y, text, separation, width, xScale, yScale, angle,
                         [=](CFontVX* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
                             font->DrawLineTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3, c4,
                                                             alpha);
                         });
}

int32_t GR_Text_Width(const char* text, int32_t, int32_t width)
{
    TStringList* list = Split(text, width);
    if (list == nullptr) return 0;
    // Starting from 0 makes an empty text measure 0. The separation has no effect on a width and
    // is left unnamed.
    int32_t widest = 0;
    for (const STextLine& line : list->lines) {
        const int32_t w = g_ActiveFont->GetLineWidth(line.text, 0.0f);
        if (w > widest) widest = w;
    }
    return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width)
{
    TStringList* list = Split(text, width);
    if (list == nullptr || list->Count() == 0) return 0;
    // One glyph height plus the steps between lines: 20 + 24 * 2 = 68 for 3 lines. The sum is made
    // in 64 bits before it is narrowed to the int32_t result.
    const int64_t h = g_ActiveFont->GetHeight("M");
    return Real_ToInt32Saturated(
        double(h + int64_t(Separation(g_ActiveFont, separation)) * (list->Count() - 1)));
}

void GR_Text_ResetState()
{
    // g_ActiveFont is left alone; the next Split replaces it.
    g_TextFont = -1;
    g_TextHalign = 0;
    g_TextValign = 0;
}

void Font_FreeDefault()
{
    // Must come before the delete, or g_ActiveFont would dangle. Once null, the next split or
    // layout selects a font again.
    if (g_ActiveFont == g_DefaultFont) g_ActiveFont = nullptr;
    delete g_DefaultFont;
    g_DefaultFont = nullptr;
    GR_Draw_ResetState();
}
