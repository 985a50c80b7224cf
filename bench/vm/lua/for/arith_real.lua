-- Twin of BM_arith_real in Lua's numeric for: real multiply, add and divide.
local t = os.clock()
local x, y = 1.0, 0.0
for _ = 0, 5000000 - 1 do
    x = x * 0.999 + 0.5
    y = y + x / 3
end
local s = os.clock() - t
assert(y == 833167166.2882917)
print(s * 1000)
