// gamepad.h: gamepad slots. A slot is a CGamepad holding whether a pad is connected, the
// current and previous values of its buttons, axes and hats, its button threshold and axis
// dead zone, the requested vibration, a description, its product identifier and the
// controller mapping bound to it. The back-ends (xinput.h, dinput.h) fill the slots once a
// frame; the gamepad built-ins read them by slot index.
// Control codes: a negative code addresses nothing; 32769..32788 are the standard controls,
// which callers translate with XInput_MapButton / XInput_MapAxis first; any other code is a
// raw index, where for button queries 0x1000 reads an axis as a button (with 0x2000 its
// negative direction; 0x4000 is ignored) and for axis queries 0x1000 reads a button as an
// axis and 0x8000 inverts the axis.
// Invariant: no query reads outside its arrays, whatever the code.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SGamepadMapping;

constexpr int32_t kGamepadAxisAsButton = 0x1000;
constexpr int32_t kGamepadNegativeAxis = 0x2000;
constexpr int32_t kGamepadIgnoredBit = 0x4000;
constexpr int32_t kGamepadInvertAxis = 0x8000;

class CGamepad
{
  public:
    // A disconnected pad with zeroed values, no hats, threshold 0.5, dead zone 0.
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // The counts while connected, else 0.
    int32_t GetButtonCount() const;
    int32_t GetAxisCount() const;
    int32_t GetHatCount() const;

    // None of these looks at the connected flag: a disconnected pad answers from its
    // zeroed values.
    bool ButtonCheck(int32_t code) const;
    bool ButtonCheckPressed(int32_t code) const;
    bool ButtonCheckReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;
    // Bits 1 up, 2 right, 4 down, 8 left; 0 for a hat the pad does not have.
    int32_t HatValue(int32_t hat) const;

    // The current values become the previous ones and the new ones current; a null source
    // leaves its current values as they are.
    void Update(const float* buttons, const float* axes);
    void UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats);
    // Resizes each value array whose count changed; new values are 0.
    void SetSizes(int32_t buttonCount, int32_t axisCount);
    void SetSizesWithHats(int32_t buttonCount, int32_t axisCount, int32_t hatCount);

    // A change posts "gamepad discovered" or "gamepad lost" (async system event); a pad that
    // is now disconnected has its values cleared either way.
    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }
    void ClearState();

    void SetDescription(const char* text); // null is ignored; cut to 511 bytes
    const char* GetDescription() const { return m_description; }
    void SetVibration(float left, float right); // each clamped to 0..1
    float GetVibrationLeft() const { return m_vibrationLeft; }
    float GetVibrationRight() const { return m_vibrationRight; }
    float m_buttonThreshold = 0.5f;
    float m_axisDeadzone = 0.0f;

    // Formats the 16 identifier bytes as the GUID text and binds the database mapping found
    // for it on this platform, or none.
    void SetMappingFromGUID(const uint8_t guid[16]);
    // Parses one mapping line and binds it, owned by this pad; none when it does not parse.
    void SetMappingFromString(const char* line);
    void RemoveMapping();
    const SGamepadMapping* GetMapping() const { return m_mapping; }
    // The bound mapping as a mapping line; false without one.
    bool GetMappingString(std::string* out) const;
    // 32 lowercase hexadecimal digits, or null for a pad that never received an identifier.
    const char* GetGUID() const { return m_guid.empty() ? nullptr : m_guid.c_str(); }

  private:
    float AxisAsButton(int32_t code, const std::vector<float>& axes) const;
    void ReleaseMapping();

    bool m_connected = false;
    std::vector<float> m_buttons, m_previousButtons;
    std::vector<float> m_axes, m_previousAxes;
    std::vector<int32_t> m_hats, m_previousHats;
    SGamepadMapping* m_mapping = nullptr; // shared with the database unless it is the pad's own
    std::string m_guid;
    float m_vibrationLeft = 0.0f, m_vibrationRight = 0.0f;
    char m_description[512] = {};
};

// The slot table: the slot index is the pad index games use.
int32_t Gamepad_Count();
// Logs the request; a different count resizes the table (new slots empty).
void Gamepad_SetCount(int32_t count);
// The pad in that slot; null for an index out of range or an empty slot.
CGamepad* Gamepad_Get(int32_t slot);
void Gamepad_SetSlot(int32_t slot, CGamepad* pad);
// The slot holding the pad; -1 when it holds none.
int32_t Gamepad_SlotIndex(const CGamepad* pad);
