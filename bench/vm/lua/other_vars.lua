-- Twin of BM_other_vars: a field of another object found by its id each time.
local instances = {[100001] = {}}
local function step(o)
    instances[o].hp = 0
    local i = 0
    while i < 5000000 do
        local inst = instances[o]
        inst.hp = inst.hp + 1
        i = i + 1
    end
    return instances[o].hp
end
local t = os.clock()
local r = step(100001)
local s = os.clock() - t
assert(r == 5000000)
print(s * 1000)
