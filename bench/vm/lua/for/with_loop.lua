-- Twin of BM_with_loop in Lua's numeric for: every instance visited, 2000 times over 1000
-- instances.
local all = {}
for k = 1, 1000 do all[k] = {} end
local t = os.clock()
for _, inst in ipairs(all) do inst.px = 0 end
for _ = 0, 2000 - 1 do
    for _, inst in ipairs(all) do inst.px = inst.px + 1 end
end
local total = 0
for _, inst in ipairs(all) do total = total + inst.px end
local s = os.clock() - t
assert(total == 2000000)
print(s * 1000)
