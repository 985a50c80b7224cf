-- Twin of BM_map_keys_default and BM_map_keys_sized (a Lua table has no bucket count):
local t = os.clock()
local m = {}
local i = 0
while i < 1000000 do m[i] = i i = i + 1 end
local sum = 0
i = 0
while i < 1000000 do sum = sum + m[i] i = i + 1 end
m = nil
local s = os.clock() - t
assert(sum == 1000000.0 * 999999.0 / 2)
print(s * 1000)
