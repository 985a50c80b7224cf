-- Twin of BM_string_concat: "item" joined with the number's text, lengths summed.
local t = os.clock()
local n = 0
local i = 0
while i < 1000000 do
    n = n + #("item" .. tostring(i))
    i = i + 1
end
local s = os.clock() - t
assert(n == 4 * 1000000 + 5888890)
print(s * 1000)
