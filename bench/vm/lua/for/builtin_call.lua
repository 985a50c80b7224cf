-- Twin of BM_builtin_call in Lua's numeric for: abs, floor and max from the math library.
local abs, floor, max = math.abs, math.floor, math.max
local t = os.clock()
local acc = 0
for i = 0, 2000000 - 1 do
    acc = acc + abs(-i) + floor(i * 0.5) + max(i, 10)
end
local s = os.clock() - t
local want = 0
local k = 0
while k < 2000000 do want = want + k + floor(k * 0.5) + max(k, 10); k = k + 1 end
assert(acc == want)
print(s * 1000)
