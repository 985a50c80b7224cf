-- Twin of BM_arith_real: real multiply, add and divide.
local t = os.clock()
local x, y = 1.0, 0.0
local i = 0
while i < 5000000 do
    x = x * 0.999 + 0.5
    y = y + x / 3
    i = i + 1
end
local s = os.clock() - t
assert(y == 833167166.2882917)
print(s * 1000)
