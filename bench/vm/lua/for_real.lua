-- Twin of BM_for_real: a counted loop with a real counter stepped by 0.5.
local t = os.clock()
local acc = 0
for v = 0.0, 4999999.5, 0.5 do
    acc = acc + v
end
local s = os.clock() - t
assert(acc == 0.5 * 10000000.0 * 9999999.0 / 2)
print(s * 1000)
