#if defined (__linux__) || defined (__FreeBSD__) || defined (__OpenBSD__) || defined (__NetBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "app/QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk
{

void handOverQueuedWindowEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A client message of a type no window of the program knows: handed back by the server and
    // ignored when it arrives, it only wakes the connection.
    const auto* peer = juce::ComponentPeer::getPeer (0);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = x.xInternAtom (display, "TIKLO_WAKE", False);
    event.xclient.format = 32;
    x.xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x.xFlush (display);
   #endif
}

} // namespace tk
