-- Twin of BM_script_call: a two-argument function called in a loop.
local function add(a, b) return a + b end
local t = os.clock()
local acc = 0
local i = 0
while i < 2000000 do
    acc = add(acc, i)
    i = i + 1
end
local s = os.clock() - t
assert(acc == 2000000.0 * 1999999.0 / 2)
print(s * 1000)
