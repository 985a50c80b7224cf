-- Twin of BM_string_concat in Lua's numeric for: "item" joined with the number's text,
-- lengths summed.
local t = os.clock()
local n = 0
for i = 0, 1000000 - 1 do
    n = n + #("item" .. tostring(i))
end
local s = os.clock() - t
assert(n == 4 * 1000000 + 5888890)
print(s * 1000)
