#pragma once
// What the sound libraries say goes to our log, not to standard error: ALSA's and JACK's
// messages through the handlers they offer, PortAudio's (its "Expression … failed" lines,
// several per sound server that goes away) by taking its writes to standard error, since
// its own handler is not exported. A line said again is logged once: a missing server is
// probed every few seconds. Any thread.
namespace qn::platform::audio {

// Call before the libraries start; later calls do nothing.
void sendSoundLibraryMessagesToLog();

}  // namespace qn::platform::audio
