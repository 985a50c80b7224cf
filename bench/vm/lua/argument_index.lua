-- Twin of BM_argument_index: the arguments read by position from the argument list.
local function sum3(...)
    local argument = {...}
    local acc, i = 0, 0
    while i < 1000000 do
        acc = acc + argument[1] + argument[2] + argument[3]
        i = i + 1
    end
    return acc
end
local t = os.clock()
local r = sum3(1.0, 2.0, 3.0)
local s = os.clock() - t
assert(r == 6000000)
print(s * 1000)
