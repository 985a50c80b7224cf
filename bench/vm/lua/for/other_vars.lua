-- Twin of BM_other_vars in Lua's numeric for: a field of another object found by its id
-- each time.
local instances = {[100001] = {}}
local function step(o)
    instances[o].hp = 0
    for _ = 0, 5000000 - 1 do
        local inst = instances[o]
        inst.hp = inst.hp + 1
    end
    return instances[o].hp
end
local t = os.clock()
local r = step(100001)
local s = os.clock() - t
assert(r == 5000000)
print(s * 1000)
