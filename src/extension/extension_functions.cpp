// extension_functions.cpp: the table of extension functions by index.
#include "extension/extension_functions.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SExtensionFunction {
    std::string name;
    ExtensionFunctionFn fn;
};

std::vector<SExtensionFunction>& Functions()
{
    static std::vector<SExtensionFunction> functions;
    return functions;
}

} // namespace

int32_t Extension_AddFunction(const char* name, ExtensionFunctionFn fn)
{
    Functions().push_back({name ? name : "", fn});
    return int32_t(Functions().size()) - 1;
}

int32_t Extension_FindFunction(const char* name)
{
    if (!name)
        return -1;
    const auto& functions = Functions();
    for (size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].name == name)
            return int32_t(i);
    }
    return -1;
}

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t index, int argc, RValue* args,
                            RValue* result)
{
    const auto& functions = Functions();
    if (index < 0 || size_t(index) >= functions.size() || !functions[size_t(index)].fn)
        return false;
    functions[size_t(index)].fn(*result, self, other, argc, args);
    return true;
}

void Extension_FreeFunctions() { Functions().clear(); }
