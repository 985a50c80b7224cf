// vm_error.cpp: formatting and throwing script errors.
#include "vm/vm_error.h"

#include <cstdarg>
#include <cstdio>

#include "value/ref_string.h"

KVVXLException::KVVXLException(const char* message)
{
    m_value.str = RefString_Create(message);
    m_value.flags = 0;
    m_value.kind = VALUE_STRING;
}

KVVXLException::KVVXLException(const KVVXLException& other) : m_value(RValue_MakeUndefined())
{
    RValue_Copy(&m_value, &other.m_value);
}

KVVXLException& KVVXLException::operator=(const KVVXLException& other)
{
    RValue_Copy(&m_value, &other.m_value);
    return *this;
}

KVVXLException::~KVVXLException()
{
    RValue_Free(&m_value);
}

const char* KVVXLException::Message() const
{
    if (RValue_Kind(m_value) != VALUE_STRING || m_value.str == nullptr || m_value.str->m_text == nullptr)
        return "";
    return m_value.str->m_text;
}

void KVError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw KVVXLException(text);
}
