// ini_file.cpp: the lenient INI parser and writer. The parser never reports anything:
// malformed lines are skipped, merged into the next key or dropped, by the rules below.
#include "platform/ini_file.h"

#include "platform/load_save.h"
#include "platform/memory_manager.h"

#include <cstring>

namespace {

// The source may be a slice of the parse text without a terminator, so the length decides and the
// terminator is added here. Length 0 gives an empty string, not null.
char* CopyText(const char* text, int32_t length)
{
    char* copy = static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
    if (length > 0) std::memcpy(copy, text, size_t(length));
    copy[length] = '\0';
    return copy;
}

char* CopyText(const char* text)
{
    return CopyText(text, int32_t(std::strlen(text)));
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Used only at the end of a key name; the same characters inside a name stay.
bool IsKeyTrim(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';';
}

void FreeKey(IniKey* key)
{
    MemoryManager::Free(key->name);
    MemoryManager::Free(key->value);
    delete key;
}

// Does not unlink the section: the caller must already have taken it out of the list or be
// dropping the whole list.
void FreeSection(IniSection* section)
{
    for (IniKey* key = section->keys; key != nullptr;) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    MemoryManager::Free(section->name);
    delete section;
}

// Walks the whole list instead of stopping at the first match, so with a=1 followed by a=2 it
// returns the second. Names are compared exactly, including case.
IniKey* LastKeyNamed(const IniSection* section, const char* key)
{
    IniKey* found = nullptr;
    for (IniKey* k = section->keys; k != nullptr; k = k->next)
        if (std::strcmp(k->name, key) == 0) found = k;
    return found;
}

} // namespace

IniFile::IniFile(const char* name, bool load)
{
    (void)load; // reading before or inside the parse gives the same document
    if (name == nullptr) return;
    // The name is kept even when no file is found, so a later write can create the file in the
    // save area.
    m_name = CopyText(name);
    int size = 0;
    uint8_t* text = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                  : LoadSave_ReadBundleFile(name, &size);
    if (text == nullptr) return;
    // The loaded block now belongs to the document, and Parse frees it when done.
    m_text = reinterpret_cast<char*>(text);
    m_size = size;
    Parse();
}

// Existing sections are not cleared; parsed ones are appended behind them. The name is not touched
// either.
void IniFile::LoadFromString(const char* text)
{
    if (text == nullptr) text = "";
    m_size = int32_t(std::strlen(text));
    m_text = CopyText(text, m_size);
    Parse();
}

// Discards without saving: changes not yet written by ToText are lost. It leaves the lists empty,
// so new sections can be added afterwards.
void IniFile::Clear()
{
    for (IniSection* section = m_sections; section != nullptr;) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
    m_sections = m_lastSection = nullptr;
    MemoryManager::Free(m_name);
    m_name = nullptr;
    MemoryManager::Free(m_text);
    m_text = nullptr;
    m_size = m_cursor = m_line = 0;
}

// Does not look for an equal name, so a repeated header makes a second section that hides the
// first from lookups.
IniSection* IniFile::AddSection(const char* name, int32_t length)
{
    IniSection* section = new IniSection{nullptr, CopyText(name, length), nullptr, nullptr};
    if (m_lastSection == nullptr)
        m_sections = section;
    else
        m_lastSection->next = section;
    m_lastSection = section;
    return section;
}

// Both texts are copied, which lets the parser pass slices of m_text and free that buffer later.
void IniFile::AddKey(IniSection* section, const char* name, int32_t nameLength, const char* value,
                     int32_t valueLength)
{
    IniKey* key = new IniKey{nullptr, CopyText(name, nameLength), CopyText(value, valueLength)};
    if (section->lastKey == nullptr)
        section->keys = key;
    else
        section->lastKey->next = key;
    section->lastKey = key;
}

// Blanks, line ends and comments; a comment counts one line and leaves its line end to the
// blank skipping, so m_line tells whether a line end (or comment) was crossed.
void IniFile::Skip()
{
    while (m_cursor < m_size) {
        const char c = m_text[m_cursor];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (c == '\n') ++m_line;
            ++m_cursor;
        } else if (c == '#' || c == ';') {
            while (m_cursor < m_size && !IsLineEnd(m_text[m_cursor]))
                ++m_cursor;
            // The line end after the comment may be counted again, so m_line is not an exact line
            // number. Callers only test whether it changed.
            ++m_line;
        } else {
            break;
        }
    }
}

// The cursor stands on '['; the name runs unchanged to the next ']'.
bool IniFile::ReadSectionHeader()
{
    const char* open = m_text + m_cursor;
    const void* close = std::memchr(open + 1, ']', size_t(m_size - m_cursor - 1));
    // Without a closing bracket the parse stops; the sections and keys stored so far stay.
    if (close == nullptr) return false;
    const char* end = static_cast<const char*>(close);
    AddSection(open + 1, int32_t(end - open - 1));
    m_cursor = int32_t(end - m_text) + 1;
    return true;
}

int IniFile::ReadPair()
{
    Skip();
    // Stops on '[' without consuming it, so that Parse can read the header.
    if (m_cursor >= m_size || m_text[m_cursor] == '[') return 0;
    const int32_t keyStart = m_cursor;
    // The search covers the rest of the text, not just this line. In "foo", line end, "bar=1", the
    // key becomes both lines joined by their line end, with value "1".
    const void* equals = std::memchr(m_text + keyStart, '=', size_t(m_size - keyStart));
    // With no '=' left, no further pair can be formed, so the whole parse may end.
    if (equals == nullptr) return -1;
    const int32_t equalsAt = int32_t(static_cast<const char*>(equals) - m_text);
    int32_t keyEnd = equalsAt;
    while (keyEnd > keyStart && IsKeyTrim(m_text[keyEnd - 1]))
        --keyEnd;
    m_cursor = equalsAt + 1;
    const int32_t lineBefore = m_line;
    Skip();
    // The cursor already stands on the next item, so the following call goes on there: "a=", line
    // end, "b=2" stores only b. A comment after "a=" has the same effect, while "a=" at the very
    // end of the text stores an empty value.
    if (m_line != lineBefore) return 0; // "key=" with nothing on its line: no entry

    int32_t valueStart = m_cursor;
    int32_t valueEnd;
    const char quote = m_cursor < m_size ? m_text[m_cursor] : '\0';
    if (quote == '"' || quote == '\'') {
        // Inside quotes, blanks, '#' and ';' belong to the value. It ends at the same kind of
        // quote or at the line end, whichever comes first.
        valueStart = ++m_cursor;
        while (m_cursor < m_size && m_text[m_cursor] != quote && !IsLineEnd(m_text[m_cursor]))
            ++m_cursor;
        valueEnd = m_cursor;
        // Anything after the closing quote is skipped up to the line end, so that it does not
        // become part of the next key.
        if (m_cursor < m_size && m_text[m_cursor] == quote) {
            while (m_cursor < m_size && !IsLineEnd(m_text[m_cursor]))
                ++m_cursor;
        }
    } else {
        // Only a line end or a comment sign ends an unquoted value: "a=b=c" gives "b=c", and "a=5
        // ; note" gives "5" once the trailing blank is trimmed.
        while (m_cursor < m_size && !IsLineEnd(m_text[m_cursor]) && m_text[m_cursor] != '#' &&
               m_text[m_cursor] != ';')
            ++m_cursor;
        valueEnd = m_cursor;
        while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t'))
            --valueEnd;
    }
    AddKey(m_lastSection, m_text + keyStart, keyEnd - keyStart, m_text + valueStart, valueEnd - valueStart);
    return 1;
}

void IniFile::Parse()
{
    m_cursor = 0;
    m_line = 0;
    if (m_size >= 3 && std::memcmp(m_text, "\xEF\xBB\xBF", 3) == 0) m_cursor = 3;
    // Passing leading comments first keeps a '[' inside them from being taken for the first
    // section.
    Skip();
    // Everything before the first '[' is ignored, keys included.
    const void* open =
        m_cursor < m_size ? std::memchr(m_text + m_cursor, '[', size_t(m_size - m_cursor)) : nullptr;
    if (open != nullptr) {
        m_cursor = int32_t(static_cast<const char*>(open) - m_text);
        bool going = ReadSectionHeader();
        // Each round either moves the cursor or ends the loop: a pair or an empty "key=" is
        // consumed, and a '[' that ReadPair left is consumed by the header reader.
        while (going && m_cursor < m_size) {
            const int pair = ReadPair();
            if (pair < 0) break;
            if (pair == 0 && m_cursor < m_size && m_text[m_cursor] == '[') going = ReadSectionHeader();
        }
    }
    MemoryManager::Free(m_text);
    m_text = nullptr;
}

IniSection* IniFile::FindSection(const char* section) const
{
    if (section == nullptr) return nullptr;
    IniSection* found = nullptr;
    for (IniSection* s = m_sections; s != nullptr; s = s->next)
        if (std::strcmp(s->name, section) == 0) found = s;
    return found;
}

// Only the last section of that name is searched. With [a] x=1 followed by another [a] y=2,
// looking up x in a gives null.
IniKey* IniFile::Find(const char* section, const char* key) const
{
    const IniSection* s = FindSection(section);
    return s == nullptr || key == nullptr ? nullptr : LastKeyNamed(s, key);
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    // Set before the command check, so a flush command makes ToText write even when nothing else
    // was changed.
    m_dirty = 1;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            MemoryManager::Free(ToText());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniKey* k = Find(section, key);
    if (k == nullptr) {
        IniSection* s = FindSection(section);
        if (s == nullptr) s = AddSection(section, int32_t(std::strlen(section)));
        // The new key starts with an empty value, so that the replacement below serves new and
        // existing keys alike.
        AddKey(s, key, int32_t(std::strlen(key)), "", 0);
        k = s->lastKey;
    }
    // The old text is freed before the new one is copied, so value must not point at this key's
    // stored text.
    MemoryManager::Free(k->value);
    k->value = CopyText(value != nullptr ? value : "");
    return true;
}

// Removes one entry, the last of that name. After deleting a from a=1, a=2, a lookup finds 1.
bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    IniKey* target = s == nullptr || key == nullptr ? nullptr : LastKeyNamed(s, key);
    if (target == nullptr) return false;
    IniKey* previous = nullptr;
    // The target came from this same list, so the loop reaches it before the end.
    for (IniKey* k = s->keys; k != target; k = k->next)
        previous = k;
    (previous == nullptr ? s->keys : previous->next) = target->next;
    // The tail must follow, or the next AddKey would append to a freed key. Removing the only key
    // makes it null, and AddKey then starts the list again.
    if (s->lastKey == target) s->lastKey = previous;
    FreeKey(target);
    m_dirty = 1;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    IniSection* target = FindSection(section);
    if (target == nullptr) return false;
    IniSection* previous = nullptr;
    for (IniSection* s = m_sections; s != target; s = s->next)
        previous = s;
    (previous == nullptr ? m_sections : previous->next) = target->next;
    // Keeps AddSection appending to a live section; null when the list is now empty.
    if (m_lastSection == target) m_lastSection = previous;
    FreeSection(target);
    m_dirty = 1;
    return true;
}

char* IniFile::ToText()
{
    // The first pass measures and the second writes, so the constants must match the pieces put
    // below: 4 for the brackets and CR LF, 5 for '=', two quotes and CR LF. Section a with x=1
    // takes 5 + 7 = 12 bytes, plus the terminator.
    size_t length = 0;
    for (const IniSection* s = m_sections; s != nullptr; s = s->next) {
        length += std::strlen(s->name) + 4;
        for (const IniKey* k = s->keys; k != nullptr; k = k->next)
            length += std::strlen(k->name) + std::strlen(k->value) + 5;
    }
    char* text = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    char* out = text;
    auto put = [&out](const char* piece) {
        const size_t n = std::strlen(piece);
        std::memcpy(out, piece, n);
        out += n;
    };
    for (const IniSection* s = m_sections; s != nullptr; s = s->next) {
        put("[");
        put(s->name);
        put("]\r\n");
        for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
            put(k->name);
            put("=\"");
            put(k->value);
            put("\"\r\n");
        }
    }
    *out = '\0';
    if (m_dirty != 0 && m_name != nullptr) {
        // A failed write-back is not reported to the game; the file layer logs it.
        LoadSave_WriteSaveFile(m_name, text, int(length));
        // A further call writes nothing until the next change. A document without a name never
        // gets here and stays dirty.
        m_dirty = 0;
    }
    return text;
}
