-- Twin of BM_script_call in Lua's numeric for: a two-argument function called in a loop.
local function add(a, b) return a + b end
local t = os.clock()
local acc = 0
for i = 0, 2000000 - 1 do
    acc = add(acc, i)
end
local s = os.clock() - t
assert(acc == 2000000.0 * 1999999.0 / 2)
print(s * 1000)
