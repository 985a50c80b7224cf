-- Twin of BM_array_append: 1M elements appended to an empty array, then summed.
local t = os.clock()
local a = {}
local i = 0
while i < 1000000 do a[i + 1] = i i = i + 1 end
local sum = 0
i = 0
while i < 1000000 do sum = sum + a[i + 1] i = i + 1 end
local s = os.clock() - t
assert(sum == 1000000.0 * 999999.0 / 2)
print(s * 1000)
