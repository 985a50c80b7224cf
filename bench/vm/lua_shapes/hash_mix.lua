-- Twin of BM_hash_mix: a running hash with mod, xor, and and integer division.
local t = os.clock()
local h, acc = 0, 0
local i = 0
while i < 3000000 do
    h = (h * 31 + i) % 1000003
    acc = acc + ((h ~ i) & 1023) // 3
    i = i + 1
end
local s = os.clock() - t
local hh, want = 0, 0
for k = 0, 3000000 - 1 do
    hh = (hh * 31 + k) % 1000003
    want = want + ((hh ~ k) & 1023) // 3
end
assert(acc == want)
print(s * 1000)
