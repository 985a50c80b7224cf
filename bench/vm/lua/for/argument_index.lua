-- Twin of BM_argument_index in Lua's numeric for: the arguments read by position.
local function sum3(...)
    local argument = {...}
    local acc = 0
    for _ = 0, 1000000 - 1 do
        acc = acc + argument[1] + argument[2] + argument[3]
    end
    return acc
end
local t = os.clock()
local r = sum3(1.0, 2.0, 3.0)
local s = os.clock() - t
assert(r == 6000000)
print(s * 1000)
