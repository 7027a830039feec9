#pragma once

namespace tk
{

/** On X11, JUCE 7 handles window events when the X connection becomes readable. An event that a
    round trip made elsewhere (the tooltip window asks where the pointer is, several times a
    second) has already read into Xlib's queue waits there until something else arrives: at rest,
    with nothing repainting, a close request could wait for the next mouse move. When events wait
    in the queue, this sends the program's own windows a message that the X server hands back, so
    the connection becomes readable and JUCE takes the waiting events too. Elsewhere it does
    nothing. Message thread. */
void handOverQueuedWindowEvents();

} // namespace tk
