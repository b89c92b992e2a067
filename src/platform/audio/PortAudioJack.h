#pragma once
// What PortAudio's JACK host API needs from us once its server has gone away (see
// PortAudioJack.cpp): its shutdown notice given when the server never sent it, and its
// started streams stopped before the library ends. Device thread, except where said.
#include <vector>

namespace qn::platform::audio::portaudio::jack {

// Gives the JACK host its shutdown notice, once per client: its waits for the dead server
// end. Any thread.
void serverGone();
// Stops these started streams (PaStream*) of a server that went away, while each is still
// open, so that closing them does not wait ten minutes.
void stopDeadStreams(const std::vector<void*>& started);
// Told, on JACK's thread, when the server itself sends its notice.
void setNoticeListener(void (*listener)());

}  // namespace qn::platform::audio::portaudio::jack
