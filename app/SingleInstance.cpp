/*
 * Decides by an interprocess lock which process is the running instance and passes text to it over
 * a named pipe. A start that gets the lock keeps it and may then listen; one that doesn't sends
 * its command line instead. Lock and pipe names both come from the same user tag, so processes of
 * the same user and data folder agree on them without further exchange.
 */
#include "app/SingleInstance.h"

#include <unistd.h>

namespace tk
{
namespace
{
    juce::File runtimeFolder()
    {
       #if JUCE_LINUX || JUCE_BSD
        // The variable counts only when it names an existing folder by absolute path; otherwise
        // the temporary folder is used.
        if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && juce::File::isAbsolutePath (runtime))
            if (juce::File (runtime).isDirectory())
                return juce::File (runtime);
       #endif
        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    juce::String userTag()
    {
        const auto data = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        const auto user = juce::String ((int) getuid());
       #else
        const auto user = juce::SystemStats::getLogonName();
       #endif
        return user + "-" + juce::String::toHexString (data.hashCode64());
    }
} // namespace

class SingleInstance::Channel : public juce::InterprocessConnection
{
public:
    // `true` asks for the callbacks on the message thread, where the receiver expects them.
    explicit Channel (Receiver r) : juce::InterprocessConnection (true), receiver (std::move (r)) {}
    // Disconnects while this class is still whole, so no callback can reach a half-destroyed
    // object.
    ~Channel() override { disconnect(); }

    bool open() { return createPipe (channelName(), -1, false); }

    void connectionMade() override {}

    void connectionLost() override
    {
        // A pipe serves one sender at a time: open it again for the next start.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Channel> (this)]
        {
            if (weak != nullptr)
                weak->open();
        });
    }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        // Messages above 64 KiB are dropped.
        if (receiver != nullptr && message.getSize() <= 64 * 1024)
            receiver (message.toString());
    }

private:
    Receiver receiver;
    JUCE_DECLARE_WEAK_REFERENCEABLE (Channel)
};

SingleInstance::SingleInstance() : lock ("Tiklo-" + userTag()) {}

SingleInstance::~SingleInstance()
{
    // The pipe closes before the lock is released, so the next holder doesn't meet a channel still
    // in use.
    channel.reset();
    if (holdsLock)
        lock.exit();
}

juce::String SingleInstance::channelName()
{
    return runtimeFolder().getChildFile ("tiklo-" + userTag()).getFullPathName();
}

bool SingleInstance::handToRunningInstance (const juce::String& commandLine)
{
    // A timeout of 0 tries once without waiting. The lock is kept for listen, and holdsLock
    // prevents a second enter, which would need a second exit.
    if (holdsLock || lock.enter (0))
    {
        holdsLock = true;
        return false;
    }

    struct Sender : juce::InterprocessConnection
    {
        Sender() : juce::InterprocessConnection (false) {}
        ~Sender() override { disconnect(); }
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock&) override {}
    } sender;

    if (sender.connectToPipe (channelName(), 3000))
        sender.sendMessage (juce::MemoryBlock (commandLine.toRawUTF8(), commandLine.getNumBytesAsUTF8()));
    // Rests on the lock being held elsewhere, not on whether the message went through.
    return true;
}

bool SingleInstance::listen (Receiver receiver)
{
    if (! holdsLock && ! lock.enter (0))
        return false;
    holdsLock = true;
    channel = std::make_unique<Channel> (std::move (receiver));
    return channel->open();
}

} // namespace tk
