-- Twin of BM_self_vars in Lua's numeric for: two fields of the running object.
local function step(self)
    self.px = 0
    self.py = 0
    for _ = 0, 5000000 - 1 do
        self.px = self.px + 1
        self.py = self.py + self.px * 0.5
    end
    return self.py
end
local t = os.clock()
local r = step({})
local s = os.clock() - t
assert(r == 0.25 * 5000000.0 * 5000001.0)
print(s * 1000)
