-- Twin of BM_while_local in Lua's numeric for: the same sum over the counter.
local t = os.clock()
local x = 0.5
for i = 0, 10000000 - 1 do
    x = x + i
end
local s = os.clock() - t
assert(x == 0.5 + 10000000.0 * 9999999.0 / 2)
print(s * 1000)
