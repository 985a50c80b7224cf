// test_extension.cpp: a native extension for the extension tests, written as a game's
// extension author writes one: C exports of numbers and texts, a function with the
// engine signature, the initialiser that receives the service table,
// the old callback registration and a pre-graphics initialiser. It keeps what it was given
// so the tests can ask for it through further exports.
#include "extension/service_table.h"
#include "value/rvalue.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

int g_calls = 0;
int g_initialiserCalls = 0;
unsigned long g_tableSize = 0;
KVLumenoInterface g_table = {};
void* g_callbacks[4] = {};
std::string g_preGraphicsArgument;
std::string g_text;

} // namespace

extern "C" {

double ext_add(double a, double b)
{
    ++g_calls;
    return a + b;
}

double ext_calls()
{
    return g_calls;
}

const char* ext_concat(const char* a, const char* b)
{
    ++g_calls;
    g_text = std::string(a != nullptr ? a : "<null>") + (b != nullptr ? b : "<null>");
    return g_text.c_str();
}

// Every position of a mixed shape must land where this signature reads it.
double ext_mixed(double a, const char* s, double b, const char* t)
{
    return a + (s != nullptr ? double(std::strlen(s)) * 10 : -10) + b * 100 +
           (t != nullptr ? double(std::strlen(t)) * 1000 : -1000);
}

const char* ext_text_of(double n)
{
    g_text = std::to_string(int(n));
    return g_text.c_str();
}

const char* ext_no_text()
{
    return nullptr;
}

double ext_weigh5(double a, double b, double c, double d, double e)
{
    return a + 10 * b + 100 * c + 1000 * d + 10000 * e;
}

double ext_weigh16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                   double a8, double a9, double a10, double a11, double a12, double a13, double a14,
                   double a15)
{
    const double a[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    double sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += a[i] * (i + 1);
    return sum;
}

double ext_initialiser_calls()
{
    return g_initialiserCalls;
}

double ext_table_size()
{
    return double(g_tableSize);
}

// Posts async event `event` with a new map {"from": "thread"} from a thread of its own.
double ext_post_from_thread(double event)
{
    if (g_table.PostEvent == nullptr) return -1;
    std::thread poster([event] {
        const int32_t map = g_table.MapFromPairs(1, "from", 0.0, "thread");
        g_table.PostEvent(map, int32_t(event));
    });
    poster.join();
    return 1;
}

// The map index that the registered map builder gave, -1 without registration.
double ext_callback_map()
{
    if (g_callbacks[1] == nullptr) return -1;
    auto build = reinterpret_cast<int32_t (*)(int32_t, ...)>(g_callbacks[1]);
    return build(1, "registered", 7.0, nullptr);
}

const char* ext_pregraphics_argument()
{
    return g_preGraphicsArgument.c_str();
}

void RegisterCallbacks(void* post, void* mapFromPairs, void* addReal, void* addString)
{
    g_callbacks[0] = post;
    g_callbacks[1] = mapFromPairs;
    g_callbacks[2] = addReal;
    g_callbacks[3] = addString;
}

void PreGraphicsInitialisation(const char* argument)
{
    g_preGraphicsArgument = argument != nullptr ? argument : "<null>";
}

void KVExtensionInitialise(const KVLumenoInterface* table, unsigned long size)
{
    ++g_initialiserCalls;
    g_tableSize = size;
    g_table = *table;
    g_table.DebugConsoleOutput("test extension initialised with %lu bytes\n", size);
}

} // extern "C"

// The engine signature: the result is the argument count times 1000 plus the first argument.
void ext_engine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.real = argc * 1000.0 + (argc > 0 && RValue_Kind(args[0]) == VALUE_REAL ? args[0].real : 0.0);
    result.flags = 0;
    result.kind = VALUE_REAL;
}
