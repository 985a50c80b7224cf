-- Twin of BM_arith_mixed in Lua's numeric for: real variables with integer constants, and
-- comparisons.
local t = os.clock()
local x, c = 0.0, 0
for i = 0, 5000000 - 1 do
    x = x + i * 2
    if x > 1000000 then x = x - 1000000 end
    local y = i * 0.5
    if x < y then c = c + 1 end
end
local s = os.clock() - t
assert(c == 62289 and x == 20249996000000.0)
print(s * 1000)
