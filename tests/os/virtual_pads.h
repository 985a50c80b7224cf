// virtual_pads.h: SDL virtual joysticks standing in for real controllers. An Xbox-family pad
// is made with the vendor and product of a wired Xbox 360 pad and the controls its driver
// reports (6 axes, 11 buttons, 1 hat); the game-controller layer picks its own layout for
// it, so the standard controls are set through that layout's bindings. Every pad made here
// goes when the set goes.
#pragma once

// SDL's joystick start, like its audio start, looks for a D-Bus session; none is wanted.
#include "../audio/session_bus.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

class CVirtualPads
{
  public:
    CVirtualPads() { SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER); }
    ~CVirtualPads()
    {
        while (!m_pads.empty())
            Detach(int(m_pads.size()) - 1);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    }
    CVirtualPads(const CVirtualPads&) = delete;
    CVirtualPads& operator=(const CVirtualPads&) = delete;

    // The last motor speeds a pad was asked for.
    struct SRumble
    {
        Uint16 low = 0, high = 0;
        int calls = 0;
    };

    // An Xbox 360 pad at rest (sticks centred, triggers released); returns the pad's number
    // in this set. SDL starts a virtual pad's axes for its own layout, not for the one the
    // controller layer picks, so every axis is set here.
    int AttachXbox(const char* name = "Virtual Xbox 360 pad")
    {
        const int pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 6, 11, 1, name);
        for (SDL_GameControllerAxis stick : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                             SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY})
            SetStandardAxis(pad, stick, 0);
        SetStandardAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SetStandardAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        return pad;
    }

    // Any other controller: raw buttons, axes and hats.
    int AttachGeneric(Uint16 vendor, Uint16 product, int axes, int buttons, int hats,
                      const char* name = "Virtual generic pad")
    {
        return Attach(SDL_JOYSTICK_TYPE_UNKNOWN, vendor, product, axes, buttons, hats, name);
    }

    void SetAxis(int pad, int axis, Sint16 value)
    {
        SDL_JoystickSetVirtualAxis(m_pads[size_t(pad)].joystick, axis, value);
        SDL_JoystickUpdate();
    }
    void SetButton(int pad, int button, bool down)
    {
        SDL_JoystickSetVirtualButton(m_pads[size_t(pad)].joystick, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void SetHat(int pad, int hat, Uint8 value)
    {
        SDL_JoystickSetVirtualHat(m_pads[size_t(pad)].joystick, hat, value);
        SDL_JoystickUpdate();
    }

    // A standard control of an Xbox-family pad, through the layout the controller layer uses.
    void SetStandardAxis(int pad, SDL_GameControllerAxis axis, Sint16 raw)
    {
        const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(Controller(pad), axis);
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS) SetAxis(pad, bind.value.axis, raw);
    }
    void SetStandardButton(int pad, SDL_GameControllerButton button, bool down)
    {
        const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(Controller(pad), button);
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) SetButton(pad, bind.value.button, down);
        if (bind.bindType == SDL_CONTROLLER_BINDTYPE_HAT)
            SetHat(pad, bind.value.hat.hat, down ? bind.value.hat.hat_mask : 0);
    }

    void Detach(int pad)
    {
        SPad& p = m_pads[size_t(pad)];
        if (p.controller != nullptr) SDL_GameControllerClose(p.controller);
        SDL_JoystickClose(p.joystick);
        const int index = DeviceIndex(p.instance);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_JoystickUpdate();
        m_pads.erase(m_pads.begin() + pad);
    }

    // The pad's GUID as 32 lowercase hexadecimal digits.
    std::string Guid(int pad) const
    {
        char text[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(m_pads[size_t(pad)].joystick), text, sizeof text);
        return text;
    }

    const SRumble& Rumble(int pad) const { return *m_pads[size_t(pad)].rumble; }

  private:
    struct SPad
    {
        SDL_Joystick* joystick;
        SDL_GameController* controller;
        SDL_JoystickID instance;
        SRumble* rumble;
    };

    static int OnRumble(void* user, Uint16 low, Uint16 high)
    {
        auto* r = static_cast<SRumble*>(user);
        r->low = low;
        r->high = high;
        ++r->calls;
        return 0;
    }

    static int DeviceIndex(SDL_JoystickID instance)
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
        return -1;
    }

    SDL_GameController* Controller(int pad)
    {
        SPad& p = m_pads[size_t(pad)];
        if (p.controller == nullptr) p.controller = SDL_GameControllerOpen(DeviceIndex(p.instance));
        return p.controller;
    }

    int Attach(SDL_JoystickType type, Uint16 vendor, Uint16 product, int axes, int buttons, int hats,
               const char* name)
    {
        m_rumbles.push_back(std::make_unique<SRumble>());
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        desc.userdata = m_rumbles.back().get();
        desc.Rumble = OnRumble;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        m_pads.push_back({joystick, nullptr, SDL_JoystickInstanceID(joystick), m_rumbles.back().get()});
        SDL_JoystickUpdate();
        return int(m_pads.size()) - 1;
    }

    std::vector<SPad> m_pads;
    std::vector<std::unique_ptr<SRumble>> m_rumbles; // freed after every pad is detached
};
