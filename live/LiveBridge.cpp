#include "live/LiveBridge.h"

#include "core/Translation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#if JUCE_LINUX || JUCE_BSD || JUCE_ANDROID
 #include <sys/socket.h>
 #include <sys/types.h>
#elif JUCE_MAC || JUCE_IOS
 #include <sys/socket.h>
#endif

namespace tk
{

namespace
{
constexpr int connectTimeoutMs = 800;
constexpr int readWaitMs = 200;
constexpr int readChunkBytes = 4096;
constexpr int helloTimeoutMs = 4000;

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0)
        || (c >= 0x202a && c <= 0x202e)     // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069);    // isolates
}

/** JUCE's write() is a plain send(), which on POSIX raises SIGPIPE, ending the program, when the
    peer has already closed. Send without the signal, and go on after a partial send. */
bool sendAll (juce::StreamingSocket& socket, const char* data, size_t size)
{
   #if JUCE_MAC || JUCE_IOS
    int on = 1;
    setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
   #endif

    while (size > 0)
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_ANDROID
        const auto sent = ::send (socket.getRawSocketHandle(), data, size, MSG_NOSIGNAL);
       #else
        const auto sent = socket.write (data, (int) std::min<size_t> (size, 1 << 20));
       #endif

        if (sent <= 0)
            return false;

        data += sent;
        size -= (size_t) sent;
    }

    return true;
}

/** A copy of reply with every top-level text cleaned; anything but an object is returned as it is. */
juce::var cleanReply (const juce::var& reply)
{
    auto* object = reply.getDynamicObject();

    if (object == nullptr)
        return reply;

    auto cleaned = std::make_unique<juce::DynamicObject>();

    for (const auto& property : object->getProperties())
        cleaned->setProperty (property.name, property.value.isString() ? juce::var (cleanPeerText (property.value.toString()))
                                                                       : property.value);

    return juce::var (cleaned.release());
}

juce::String errorTextOf (const juce::var& reply)
{
    const auto error = reply.getProperty ("error", {});

    if (error.isString() || error.isInt() || error.isInt64() || error.isDouble() || error.isBool())
    {
        // An empty "error" must not turn a refusal into a success.
        if (auto text = cleanPeerText (error.toString()); text.isNotEmpty())
            return text;
    }

    return translate ("Live said no");
}

bool saidOk (const juce::var& reply)
{
    const auto ok = reply.getProperty ("ok", {});
    return ok.isBool() && static_cast<bool> (ok);
}
} // namespace

//==============================================================================
juce::String cleanPeerText (const juce::String& text)
{
    // Gathered as UTF-32 and made into a string once: appending to a juce::String character by
    // character measures the whole string every time.
    std::u32string out;
    out.reserve (text.length());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        out.push_back (isControlCharacter (c) ? U' ' : (char32_t) c);
    }

    const juce::String joined (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.c_str())));
    return joined.trim().substring (0, maxPeerTextLength).trimEnd();
}

//==============================================================================
LiveReply exchangeWithLive (const juce::var& request, int32_t timeoutMs, int32_t port)
{
    LiveReply result;
    juce::StreamingSocket socket;

    if (juce::Thread::currentThreadShouldExit())
    {
        result.cancelled = true;
        result.error = translate ("Stopped before Live answered");
        return result;
    }

    if (! socket.connect ("127.0.0.1", port, connectTimeoutMs))
    {
        result.error = translate ("Live isn't listening");
        return result;
    }

    result.connected = true;
    const auto text = juce::JSON::toString (request, true, 15) + "\n";

    if (! sendAll (socket, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        result.error = translate ("Couldn't send to Live");
        return result;
    }

    juce::MemoryBlock buffer;
    std::array<char, readChunkBytes> chunk {};
    // The high-resolution counter never wraps, unlike the 32-bit millisecond one.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + std::max (timeoutMs, 0);
    bool hasLineEnd = false;
    bool peerClosed = false;

    while (juce::Time::getMillisecondCounterHiRes() < deadline && socket.isConnected())
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            result.cancelled = true;
            result.error = translate ("Stopped before Live answered");
            return result;
        }

        const auto left = (int) std::ceil (deadline - juce::Time::getMillisecondCounterHiRes());
        const auto ready = socket.waitUntilReady (true, std::clamp (left, 1, readWaitMs));

        if (ready < 0)
        {
            peerClosed = true;
            break;
        }

        if (ready == 0)
            continue;

        // Readable with nothing to read means the script closed its side.
        const auto got = socket.read (chunk.data(), (int) chunk.size(), false);

        if (got <= 0)
        {
            peerClosed = true;
            break;
        }

        buffer.append (chunk.data(), (size_t) got);

        if (buffer.getSize() > maxLiveReplyBytes)
        {
            result.error = translate ("Live didn't answer");
            return result;
        }

        // A line feed byte never occurs inside a UTF-8 sequence, so the bytes can be searched as they are.
        if (std::string_view (chunk.data(), (size_t) got).find ('\n') != std::string_view::npos)
        {
            hasLineEnd = true;
            break;
        }
    }

    socket.close();

    if (! hasLineEnd && ! peerClosed)
    {
        // The deadline passed (or the connection dropped) with no whole line: half a reply is none.
        result.error = translate ("Live didn't answer");
        return result;
    }

    const auto* bytes = static_cast<const char*> (buffer.getData());
    auto lineBytes = buffer.getSize();

    if (hasLineEnd)
        lineBytes = (size_t) (std::find (bytes, bytes + lineBytes, '\n') - bytes);

    const auto line = juce::String::fromUTF8 (bytes, (int) lineBytes);

    if (line.trim().isEmpty() || jsonNestsDeeperThan (bytes, lineBytes, maxLiveReplyDepth))
    {
        result.error = translate ("Live didn't answer");
        return result;
    }

    result.reply = cleanReply (juce::JSON::parse (line));

    if (! saidOk (result.reply))
        result.error = errorTextOf (result.reply);

    return result;
}

LiveReply helloLive (int32_t port)
{
    auto* request = new juce::DynamicObject();   // owned by the var on the next line
    const juce::var hello (request);
    request->setProperty ("cmd", "hello");
    return exchangeWithLive (hello, helloTimeoutMs, port);
}

//==============================================================================
juce::String readSignature (const LiveReply& reply)
{
    if (! reply.connected || reply.error.isNotEmpty())
        return {};

    const auto signature = reply.reply.getProperty ("signature", {});
    return signature.isString() ? normaliseSignature (signature.toString()) : juce::String();
}

juce::String normaliseSignature (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.length() > 7 || ! trimmed.containsOnly ("0123456789/"))
        return {};

    const auto slash = trimmed.indexOfChar ('/');

    if (slash <= 0 || slash != trimmed.lastIndexOfChar ('/') || slash == trimmed.length() - 1)
        return {};

    // At most six digits on either side, so getIntValue can't overflow.
    const auto numerator = trimmed.substring (0, slash).getIntValue();
    const auto denominator = trimmed.substring (slash + 1).getIntValue();
    const bool denominatorIsOne = denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8
                               || denominator == 16;

    if (numerator < 1 || numerator > 99 || ! denominatorIsOne)
        return {};

    return juce::String (numerator) + "/" + juce::String (denominator);
}

juce::String signatureToSwitch (int32_t songMeter, const juce::String& liveSignature)
{
    if (songMeter != 3 && songMeter != 4)
        return {};

    const auto signature = normaliseSignature (liveSignature);
    const auto own = juce::String (songMeter) + "/4";
    return signature.isNotEmpty() && signature != own ? signature : juce::String();
}

} // namespace tk
