#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace tk
{

/** One Tiklo per user: the first start listens on a private channel, a later start hands its
    command line over that channel and ends.

    The channel is a named pipe in the user's runtime folder, and its name follows the user's
    application-data folder, so two users (or a test with its own home) never meet. */
class SingleInstance
{
public:
    using Receiver = std::function<void (const juce::String& commandLine)>;

    SingleInstance();
    ~SingleInstance();

    /** True when another instance is running: the command line has then been handed to it. */
    bool handToRunningInstance (const juce::String& commandLine);

    /** Becomes the running instance; command lines of later starts reach the receiver on the
        message thread. False when the channel could not be opened. */
    bool listen (Receiver receiver);

    static juce::String channelName();

private:
    class Channel;
    juce::InterProcessLock lock;
    std::unique_ptr<Channel> channel;
    bool holdsLock = false;
};

} // namespace tk
