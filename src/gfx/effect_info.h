// effect_info.h: definitions of layer filters and effects: the parameters a definition
// lists, how its JSON text is read, and the FEDS chunk that names the game's definitions.
// A filter is drawn through the shader named after it ("<name>_shader"); an effect is a
// struct made by the constructor script of its name.
// Invariant: a parameter's value buffers hold exactly elements x max(arraySize, 1) values,
// and never more than kMaxParameterValues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum EEffectType : uint32_t
{
    kEffectNone = 0, // no instance can be made
    kEffectFilter = 1,
    kEffectScript = 2,
};

enum EEffectParamKind : int32_t
{
    kParamNone = 0, // a type text of no known kind: no values
    kParamFloat = 1,
    kParamInt = 2,
    kParamBool = 3,
    kParamSampler = 4,
};

// A parameter never holds more values than this: its defaults become a script array on
// every instance, and no shader uniform comes near it.
constexpr int64_t kMaxParameterValues = int64_t(1) << 20;

// Values in the storage of one kind; only the vector of that kind is used: floats (32-bit)
// for float, ints for int, bools (0 or 1) for bool, texts (sprite names) for sampler.
struct SEffectValues
{
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<uint8_t> bools;
    std::vector<std::string> texts;

    size_t Count(int32_t kind) const;
};

struct EffectParameter
{
    std::string name;        // host member, uniform or sampler name
    std::string displayName; // not read by the engine
    int32_t kind = kParamNone;
    int32_t elements = 0;  // values per array element
    int32_t arraySize = 0; // 0: a single element
    std::optional<SEffectValues> defaults;
    std::optional<SEffectValues> minimum; // floats or ints only
    std::optional<SEffectValues> maximum;
    bool repeat = false; // samplers: wrap addressing
    bool filter = false; // samplers: linear filtering

    // elements x max(arraySize, 1)
    int64_t ValueCount() const;
};

struct EffectInfo
{
    std::string name;
    std::string displayName; // not read by the engine
    std::string target;      // filters: the shader's name; effects: the constructor script's
    uint32_t type = kEffectNone;
    std::vector<EffectParameter> parameters; // in definition order, malformed entries left out

    // Fills the definition from its JSON text; a text without "name" takes defaultName.
    // False with *error set for a text that does not parse ("JSON parse error") or a
    // parameter of more values than one holds; a value of the wrong kind raises its
    // conversion error.
    bool Parse(const char* text, const char* defaultName, std::string* error);
};
