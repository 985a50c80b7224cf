// text_layout.h: the text state (current font, alignments), splitting UTF-8 text into lines
// by line breaks and by a width, and the drawing and measuring entry points behind the
// draw_text family, string_width and string_height.
// A separation below 0 means the font's line height; a width below 0 means no limit.
#pragma once

#include <cstdint>
#include <vector>

class CFontVX;

extern int32_t g_TextFont;    // current font index; -1 the default font
extern int32_t g_TextHalign;  // 0 left, 1 centre, 2 right
extern int32_t g_TextValign;  // 0 top, 1 middle, 2 bottom
extern CFontVX* g_ActiveFont; // the font of the last text operation; the splitter measures with it

// One line of a split text: zero-terminated code points inside its list's buffer. The
// position, gap spacing, width, paragraph flag and word count are for text boxes.
struct STextLine
{
    uint32_t* text;
    float x = 0.0f, y = 0.0f;
    float spacing = 0.0f;
    float width = 0.0f;
    uint8_t lastOfParagraph = 0;
    int32_t wordCount = 0;
};

// The lines of one text; the buffer holds the decoded text, cut in place into lines.
struct TStringList
{
    std::vector<STextLine> lines;
    std::vector<uint32_t> buffer;

    int32_t Count() const { return int32_t(lines.size()); }
    void Clear()
    {
        lines.clear();
        buffer.clear();
    }
};

// U+0000, U+0009-U+000D, U+0020, U+0085, U+1680, U+180E, U+2000-U+2006, U+2008-U+200D,
// U+2028, U+2029, U+205F and U+3000; no-break spaces are not among them.
bool Text_IsBreakSpace(uint32_t c);

void GR_Text_SetFont(int32_t font);
int32_t GR_Text_GetFont();
void GR_Text_SetHalign(int32_t halign);
int32_t GR_Text_GetHalign();
void GR_Text_SetValign(int32_t valign);
int32_t GR_Text_GetValign();
// The current font when it exists, else the default font; it becomes g_ActiveFont.
CFontVX* GR_Text_SelectFont();
// Splits with the active font's unscaled advances; a null text leaves the list as it was.
void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list);

// Text boxes (sequence text tracks): lays the text out with the active font into positioned
// lines of a box. Alignment bits 0-7: 0 left, 1 centre, 2 right, 3 justified; bits 8 and up:
// 0 top, 1 middle, 2 bottom (with wrap only). The widest line and the total height go to the
// outputs when given; a null text leaves the list as it was.
void GR_Text_Layout(const char* text, TStringList* list, int32_t boxWidth, int32_t boxHeight, int32_t alignment,
                    bool wrap, float letterSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                    float* outHeight);
// Draws every laid-out line with text with the active font, draw colour and draw alpha.
void GR_Text_DrawLayout(float x, float y, const TStringList* list, float letterSpacing);

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width,
                             float xScale, float yScale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xScale, float yScale, float angle, uint32_t c1, uint32_t c2,
                                   uint32_t c3, uint32_t c4, float alpha);
int32_t GR_Text_Width(const char* text, int32_t separation, int32_t width);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width);

// Game end: the default font and top-left alignment again.
void GR_Text_ResetState();
// Shutdown: destroys the default font and resets the text and draw state.
void Font_FreeDefault();
