-- Twin of BM_arith_int: mod, integer division and bitwise and.
local t = os.clock()
local acc = 0
local i = 0
while i < 5000000 do
    acc = acc + ((i % 7 + i // 3) & 255)
    i = i + 1
end
local s = os.clock() - t
local want = 0
for k = 0, 5000000 - 1 do want = want + ((k % 7 + k // 3) & 255) end
assert(acc == want)
print(s * 1000)
