#pragma once

class HUDPanel;

// The overlay as a screen reader finds it on the accessibility bus: the panel is a
// notification named with what the pill shows (HUDPillText::spokenState), holding that
// text as a label and, on a result, the reinsert and close buttons as push buttons whose
// Press action does what a click does. Nothing in it takes the focus.
namespace HUDAccessible {

// Makes Qt build the panel's accessible from here on (once per process).
void install();

// Tells screen readers that the pill now shows something new: the names changed and the
// notification was shown, which they speak (Qt 6.4 has no announcement event yet).
void announce(HUDPanel& panel);

}  // namespace HUDAccessible
