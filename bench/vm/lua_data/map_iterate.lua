-- Twin of BM_map_iterate: 100k keys, then the table walked key after key with next().
local t = os.clock()
local m = {}
local i = 0
while i < 100000 do m[i] = i i = i + 1 end
local sum = 0
local k = next(m)
while k ~= nil do
    sum = sum + m[k]
    k = next(m, k)
end
local s = os.clock() - t
assert(sum == 100000.0 * 99999.0 / 2)
print(s * 1000)
