// string_table.cpp: interning for the STRG chunk.
#include "gamewriter/string_table.h"

// Looks a text up by value and appends it only when absent, so equal texts share one index.
uint32_t CStringTable::Intern(std::string_view text)
{
    auto it = m_index.find(std::string(text));
    if (it != m_index.end()) return it->second;
    const uint32_t index = Count();
    m_texts.emplace_back(text);
    m_index.emplace(m_texts.back(), index);
    return index;
}
