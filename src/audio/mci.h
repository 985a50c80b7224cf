// mci.h: the player's own interpreter of the MCI command texts that games send through
// MCI_command to play MP3 music. It knows the music player's commands on "mpegvideo" devices
// (open, set, play [repeat], setaudio volume, status mode, pause, resume, seek to start,
// stop, close) and answers anything else with an empty text: other device types (MIDI among
// them), unknown aliases, unreadable or undecodable files. Command texts come from game code
// and files from the game: nothing reaches a shell or a system interpreter, and files open
// only through the file layer's sandbox. Each open alias decodes its file from memory into a
// few blocks queued on one mixer source, refilled once a frame. Main thread only.
#pragma once

#include <string>

// The reply to one command text: "playing", "paused" or "stopped" for a status request,
// otherwise (and for every error, and under "-noaudio") empty.
std::string MCI_Command(const char* text);
// Refills the queues of playing aliases and notices the ends of plays (once a frame).
void MCI_Tick();
// Closes every alias (audio shutdown).
void MCI_CloseAll();
