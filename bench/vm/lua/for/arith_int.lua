-- Twin of BM_arith_int in Lua's numeric for: mod, integer division and bitwise and.
local t = os.clock()
local acc = 0
for i = 0, 5000000 - 1 do
    acc = acc + ((i % 7 + i // 3) & 255)
end
local s = os.clock() - t
local want = 0
local k = 0
while k < 5000000 do want = want + ((k % 7 + k // 3) & 255); k = k + 1 end
assert(acc == want)
print(s * 1000)
