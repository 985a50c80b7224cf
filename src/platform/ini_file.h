// ini_file.h: IniFile, the engine's INI document: sections of key-value texts read from a
// file (save area first, else the game folder) or a string, changed in memory and written
// back whole into the save area.
// Invariant: sections, and the keys of each section, are kept in file order (new ones at
// the end), and every lookup takes the last match, so the entry that came last in the text
// wins and a document written back reads the same as before.
#pragma once

#include <cstdint>

struct IniKey
{
    IniKey* next;
    char* name;  // engine string
    char* value; // engine string, never null
};

struct IniSection
{
    IniSection* next;
    char* name; // engine string
    IniKey* keys;
    IniKey* lastKey;
};

class IniFile
{
  public:
    // An empty document without a name, for LoadFromString.
    IniFile() = default;
    // Copies the name and parses the file; a missing file gives an empty document. The
    // load flag only says when the text is read and changes nothing observable.
    IniFile(const char* name, bool load);
    ~IniFile() { Clear(); }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of text (null counts as empty).
    void LoadFromString(const char* text);
    // Frees every section, key and string and the name.
    void Clear();

    // The last section with that name, then the last key of that name in it; null when absent.
    IniKey* Find(const char* section, const char* key) const;
    IniSection* FindSection(const char* section) const;
    // Section "SYSTEM_COMMAND" is a command channel: key "INI_FILE_FLUSH" with value "NOW"
    // writes the document back at once; nothing under it is stored and the result is true.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The document as text (CR LF lines, values in double quotes). When dirty and named it
    // is also written to the save area. A memory-manager block the caller frees.
    char* ToText();

    const char* Name() const { return m_name; }
    bool Dirty() const { return m_dirty != 0; }
    IniSection* Sections() const { return m_sections; }

  private:
    void Parse();
    void Skip();
    bool ReadSectionHeader();
    // 1: a pair was stored, 0: no pair, -1: the parse ends.
    int ReadPair();
    IniSection* AddSection(const char* name, int32_t length);
    static void AddKey(IniSection* section, const char* name, int32_t nameLength, const char* value,
                       int32_t valueLength);

    char* m_name = nullptr;
    IniSection* m_sections = nullptr;
    IniSection* m_lastSection = nullptr;
    char* m_text = nullptr; // only while parsing
    int32_t m_size = 0;
    int32_t m_cursor = 0;
    int32_t m_line = 0;
    uint8_t m_dirty = 0;
};
