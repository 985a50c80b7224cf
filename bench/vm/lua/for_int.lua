-- Twin of BM_for_int: a counted loop with an integer step.
local t = os.clock()
local sum = 0
for i = 0, 20000000 - 1 do
    sum = sum + 3
end
local s = os.clock() - t
assert(sum == 60000000)
print(s * 1000)
