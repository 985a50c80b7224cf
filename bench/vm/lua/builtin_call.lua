-- Twin of BM_builtin_call: abs, floor and max from the math library.
local abs, floor, max = math.abs, math.floor, math.max
local t = os.clock()
local acc = 0
local i = 0
while i < 2000000 do
    acc = acc + abs(-i) + floor(i * 0.5) + max(i, 10)
    i = i + 1
end
local s = os.clock() - t
local want = 0
for k = 0, 2000000 - 1 do want = want + k + floor(k * 0.5) + max(k, 10) end
assert(acc == want)
print(s * 1000)
