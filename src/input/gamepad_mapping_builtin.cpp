// gamepad_mapping_builtin.cpp: the mapping lines compiled into the player: common pads as
// this system's kernel drivers report them (buttons in event-code order, axes in axis-code
// order, the pad's cross on hat 0). GUIDs are written with the name checksum zeroed, so
// they match any product name; the version bytes are those the drivers report.
#include "input/gamepad_mapping.h"

const char* const kGamepadMappingBuiltin =
    "# Linux\n"
    // Sony DualShock 4, both models, USB and Bluetooth.
    "030000004c050000c405000011810000,PS4 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "030000004c050000cc09000011810000,PS4 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "050000004c050000c405000000810000,PS4 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "050000004c050000cc09000000810000,PS4 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    // Sony DualSense, USB and Bluetooth.
    "030000004c050000e60c000011810000,PS5 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "050000004c050000e60c000000810000,PS5 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    // Sony Sixaxis / DualShock 3 over USB: the cross is four buttons.
    "030000004c0500006802000011810000,PS3 Controller,platform:Linux,a:b0,b:b1,x:b3,y:b2,back:b8,guide:b10,"
    "start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,"
    "leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:b13,dpdown:b14,dpleft:b15,dpright:b16,\n"
    // Logitech pads in their DirectInput mode (Dual Action, F310, RumblePad 2, F710): the
    // face buttons number 1 X, 2 A, 3 B, 4 Y; the right stick is Z and RZ.
    "030000006d04000016c2000010010000,Logitech Dual Action,platform:Linux,a:b1,b:b2,x:b0,y:b3,back:b8,"
    "start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"
    "leftx:a0,lefty:a1,rightx:a2,righty:a3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "030000006d04000018c2000010010000,Logitech RumblePad 2,platform:Linux,a:b1,b:b2,x:b0,y:b3,back:b8,"
    "start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"
    "leftx:a0,lefty:a1,rightx:a2,righty:a3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n"
    "030000006d04000019c2000010010000,Logitech Cordless RumblePad 2,platform:Linux,a:b1,b:b2,x:b0,y:b3,"
    "back:b8,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,"
    "righttrigger:b7,leftx:a0,lefty:a1,rightx:a2,righty:a3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,\n";
