-- Twin of BM_array_2d: nested arrays written and read by two indices.
local t = os.clock()
local g = {}
for k = 1, 1000 do g[k] = 0 end
for i = 0, 999 do
    local row = g[i + 1]
    if type(row) ~= "table" then row = {} g[i + 1] = row end
    for j = 0, 999 do
        g[i + 1][j + 1] = i + j
    end
end
local sum = 0
for i = 0, 999 do
    for j = 0, 999 do
        sum = sum + g[i + 1][j + 1]
    end
end
local s = os.clock() - t
assert(sum == 999000000)
print(s * 1000)
