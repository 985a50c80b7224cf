// builtin_variables_script.cpp: error_last over the error reporter's last text.
#include "vm/builtin_variables_script.h"

#include "value/rvalue.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

bool GV_ErrorLast(CInstance*, int32_t, RValue* result)
{
    RValue_SetString(result, Error_GetLastText());
    return true;
}

bool SV_ErrorLast(CInstance*, int32_t, const RValue* value)
{
    // The kind is tested first because str is a string pointer only for that kind.
    if (RValue_Kind(*value) == VALUE_STRING) Error_SetLastText(value->str);
    // Ignored kinds return true as well, so the caller cannot tell that the old text stayed.
    return true;
}
