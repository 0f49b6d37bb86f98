#pragma once
// The text-to-speech manager's C entries, for the engine's voice queue and
// the voice recogniser, which do not know the manager's class.
#include "vi/vos/vbase/VString.h"

// Starts the manager (its result is dropped).
void NaviTTS_Start();
// 0 when the text went to the manager's player, 1 when nothing was played:
// a prompt plays (and interrupt is 0), a call is on, or memory is out. With
// interrupt non-zero a playing prompt is stopped first.
int NaviTTS_PlayText(_tamor_vi::CVString text, int interrupt);
// Whether the kit's player is playing.
bool NaviTTS_IsPlaying();
void NaviTTS_Stop();
