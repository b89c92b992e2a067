#pragma once
// The desktop's keys for the screen a window shows, as a person expects them of any window:
//   Escape  goes back: a sheet or picker cancels (its Cancel button), a pushed screen pops (its
//           back button, or an item of the screen's own marked as its way back), a page shown
//           over the others closes (its Done button, when it has nothing else to leave by);
//           a screen without a bar leaves by its button marked as its way out;
//   Return  presses the screen's default button: its emphasised (done-style) item.
// Only bars a click could reach take part, so a screen covered by another never answers.
// Each answers whether the key did something. Main thread only.
namespace qn::ui {

class Window;

bool pressEscape(Window& window);
bool pressReturn(Window& window);

}  // namespace qn::ui
