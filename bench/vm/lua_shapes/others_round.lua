-- Twin of BM_others_round: a field of eight objects in turn, each found by its id.
local t = os.clock()
local instances = {}
for k = 0, 7 do instances[100001 + k] = {hp = 0} end
local i = 0
while i < 2000000 do
    local inst = instances[100001 + i % 8]
    inst.hp = inst.hp + 1
    i = i + 1
end
local sum = 0
for k = 0, 7 do sum = sum + instances[100001 + k].hp end
local s = os.clock() - t
assert(sum == 2000000)
print(s * 1000)
