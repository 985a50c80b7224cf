// string_table.h: the texts of a game's STRG chunk in index order. Bytecode string
// constants are indices into it, and every name the writer stores points at one entry.
// Invariant: an index, once given out, keeps naming the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CStringTable
{
  public:
    uint32_t Intern(std::string_view text); // index of the text, added when new
    const std::string& Text(uint32_t index) const { return m_texts.at(index); }
    uint32_t Count() const { return static_cast<uint32_t>(m_texts.size()); }
    const std::vector<std::string>& Texts() const { return m_texts; }

  private:
    std::vector<std::string> m_texts;
    std::unordered_map<std::string, uint32_t> m_index;
};
