-- Twin of BM_array_1d in Lua's numeric for: a pre-filled array written by index, then summed.
local t = os.clock()
local n = 2000000
local a = {}
for k = 1, n do a[k] = 0 end
for i = 0, n - 1 do
    a[i + 1] = i
end
local sum = 0
for i = 0, n - 1 do
    sum = sum + a[i + 1]
end
local s = os.clock() - t
assert(sum == 2000000.0 * 1999999.0 / 2)
print(s * 1000)
