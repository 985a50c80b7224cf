-- Twin of BM_grid_neighbours: a grid of nested tables, then sums of the four neighbours.
local t = os.clock()
local n, passes = 200, 10
local g = {}
for i = 0, n - 1 do
    g[i] = {}
    for j = 0, n - 1 do
        g[i][j] = (i * 7 + j * 3) % 10
    end
end
local sum = 0
for p = 1, passes do
    for i = 1, n - 2 do
        for j = 1, n - 2 do
            sum = sum + g[i - 1][j] + g[i + 1][j] + g[i][j - 1] + g[i][j + 1]
        end
    end
end
local s = os.clock() - t
local want = 0
for p = 1, passes do
    for i = 1, n - 2 do
        for j = 1, n - 2 do
            want = want + ((i - 1) * 7 + j * 3) % 10 + ((i + 1) * 7 + j * 3) % 10 + (i * 7 + (j - 1) * 3) % 10 +
                (i * 7 + (j + 1) * 3) % 10
        end
    end
end
assert(sum == want)
print(s * 1000)
