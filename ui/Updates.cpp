/*
 * Fetches a small JSON feed over HTTP, reduces it to a Release whose fields have each been
 * checked, and offers the decisions around it. check() takes a generation number from the shared
 * RunningChecks, runs fetchForCheck() on a thread of its own and posts the answer to the message
 * thread; fetchLatest() takes the same path on the caller's thread. cancelChecks() raises the
 * generation, which makes earlier checks stale, and then waits for their threads. isCheckDue() and
 * shouldAnnounce() are left to the caller, as check() consults neither.
 */
#include "ui/Updates.h"

#include "core/JsonDepth.h"

#include <juce_events/juce_events.h>

#include <set>

namespace tk::updates
{
namespace
{
constexpr int connectTimeoutMs = 5000;
constexpr juce::int64 dayMs = 86400000;
constexpr int maxLinkLength = 2048;

/** The checks whose threads are running, so that cancelChecks() can stop their requests and wait
    for them. A check's stream is registered only while it is open. */
class RunningChecks
{
public:
    /** A new check's generation, taken when it starts; a check from before the last cancel is dropped. */
    int start()
    {
        // Counting and reading the generation under one lock means a concurrent cancelAll() either
        // waits for this check or has already handed it the new generation.
        const juce::ScopedLock sl (lock);
        ++running;
        return generation;
    }

    void finish()
    {
        const juce::ScopedLock sl (lock);
        --running;
        if (running == 0)
            allFinished.signal();
    }

    [[nodiscard]] bool isCurrent (int checkGeneration) const
    {
        const juce::ScopedLock sl (lock);
        return checkGeneration == generation;
    }

    /** False when the check was cancelled before its stream could be registered. */
    [[nodiscard]] bool add (juce::WebInputStream& stream, int checkGeneration)
    {
        const juce::ScopedLock sl (lock);
        // A cancel that came before registration found no stream here to stop, so the stale check
        // is refused now instead of starting a request nobody would interrupt.
        if (checkGeneration != generation)
            return false;
        streams.insert (&stream);
        return true;
    }

    // Has to run before the stream is destroyed: the set holds bare pointers, and cancelAll()
    // calls through them while it holds the lock.
    void remove (juce::WebInputStream& stream)
    {
        const juce::ScopedLock sl (lock);
        streams.erase (&stream);
    }

    bool cancelAll (int timeoutMs)
    {
        {
            const juce::ScopedLock sl (lock);
            ++generation;
            // The event is manual-reset and stays signalled after an earlier round of checks
            // ended, so without the reset the wait below would return at once.
            allFinished.reset();
            for (auto* stream : streams)
                stream->cancel();
            if (running == 0)
                return true;
        }

        // Waits with the lock released, because the checks need it in remove() and finish() to
        // come to an end. A finish() that slips in just before the wait is not lost, since the
        // event stays signalled.
        return allFinished.wait (timeoutMs);
    }

private:
    juce::CriticalSection lock;
    juce::WaitableEvent allFinished { true };
    std::set<juce::WebInputStream*> streams;
    int running = 0;
    int generation = 0;
};

RunningChecks& runningChecks()
{
    static RunningChecks instance;
    return instance;
}

/** Runs fetchLatest for one check and, unless it was cancelled meanwhile, posts the answer. */
bool fetchForCheck (Release& release, const juce::URL& feed, int checkGeneration);

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool isAllowedFeed (const juce::URL& feed)
{
    const auto address = feed.toString (false);

    if (address.startsWithIgnoreCase ("https://"))
        return true;

    // Plain http needs an exact match with a loopback name, while https is accepted for any host.
    return address.startsWithIgnoreCase ("http://") && isLoopbackHost (feed.getDomain().toLowerCase());
}

/** The leading digits of a version part as a number, saturating far above any real version;
    0 when the part does not start with a digit. */
juce::uint64 leadingNumber (const juce::String& part)
{
    constexpr juce::uint64 ceiling = 1000000000000000000ull;
    juce::uint64 value = 0;

    for (auto p = part.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            break;
        // Capping at each step keeps the arithmetic in range: from the ceiling of 10^18 the next
        // step gives at most 10^19 + 9, which still fits in 64 unsigned bits. "12beta" gives 12,
        // as the loop ends at the first non-digit.
        value = juce::jmin (ceiling, value * 10 + (juce::uint64) (c - '0'));
    }

    return value;
}

juce::StringArray versionParts (const juce::String& version)
{
    const auto trimmed = version.trim();

    if (trimmed.isEmpty())
        return {};

    return juce::StringArray::fromTokens (trimmed, ".", "");
}

bool isAllDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

juce::String makersLinkOrEmpty (const juce::var& value)
{
    const auto link = value.toString();
    return isMakersLink (link) ? link : juce::String();
}
} // namespace

//==============================================================================
juce::String Release::linkToOpen() const
{
    if (windows.isNotEmpty())
        return windows;

    if (page.isNotEmpty())
        return page;

    return homePage();
}

juce::URL feedAddress()
{
    return juce::URL (juce::String ("https://") + TIKLO_UPDATE_HOST + feedPath);
}

juce::String homePage()
{
    return TIKLO_HOME_PAGE;
}

// isMakersLink() measures links against this host, so it is the home page setting, not
// TIKLO_UPDATE_HOST, that decides which links survive.
juce::String makerDomain()
{
    return juce::URL (homePage()).getDomain().toLowerCase();
}

//==============================================================================
void check (Callback callback)
{
    check (std::move (callback), feedAddress());
}

void check (Callback callback, const juce::URL& feed)
{
    const auto checkGeneration = runningChecks().start();

    const auto launched = juce::Thread::launch ([callback, feed, checkGeneration]
    {
        Release release;
        const auto ok = fetchForCheck (release, feed, checkGeneration);

        if (runningChecks().isCurrent (checkGeneration))
            juce::MessageManager::callAsync ([callback, ok, release] { if (callback) callback (ok, release); });

        // Comes after the answer has been posted, so once cancelChecks() has seen the count reach
        // zero, no counted check still has a post ahead of it.
        runningChecks().finish();
    });

    // The lambda never ran, so its finish() is made up for here; otherwise the count would stay
    // above zero and a later cancelChecks() would wait out its whole timeout.
    if (! launched)
    {
        // No thread to run the request: answer as for an unreachable feed, still on the message thread.
        runningChecks().finish();
        juce::MessageManager::callAsync ([callback] { if (callback) callback (false, {}); });
    }
}

bool cancelChecks (int timeoutMs)
{
    return runningChecks().cancelAll (timeoutMs);
}

bool fetchLatest (Release& release)
{
    return fetchLatest (release, feedAddress());
}

bool fetchLatest (Release& release, const juce::URL& feed)
{
    // Generations start at 0 and count up, so -1 cannot be mistaken for a real check.
    return fetchForCheck (release, feed, -1);
}

namespace
{
bool fetchForCheck (Release& release, const juce::URL& feed, int checkGeneration)
{
    release = {};

    if (! isAllowedFeed (feed))
        return false;

    juce::WebInputStream stream (feed, false);
    // With no redirects followed, a redirect shows up as a status other than 200 and fails below,
    // so the request can't be led to an address that isAllowedFeed() has not seen.
    stream.withExtraHeaders ("Accept: application/json")
          .withConnectionTimeout (connectTimeoutMs)
          .withNumRedirectsToFollow (0);

    // A direct fetchLatest() call (generation -1) cannot be cancelled and is not registered.
    const auto isRegistered = checkGeneration >= 0;

    if (isRegistered && ! runningChecks().add (stream, checkGeneration))
        return false;

    // Every way out after a successful add() must call this while the stream still exists.
    const auto unregister = [&] { if (isRegistered) runningChecks().remove (stream); };

    if (! stream.connect (nullptr) || stream.getStatusCode() != 200)
    {
        unregister();
        return false;
    }

    const auto announced = stream.getTotalLength();

    // Only an early exit: the length is -1 when the server does not state it, so the read loop
    // keeps its own count.
    if (announced > maxBodyBytes)
    {
        unregister();
        return false;
    }

    juce::MemoryBlock body;
    char buffer[4096];
    auto isTooLong = false;

    while (! stream.isExhausted())
    {
        const auto got = stream.read (buffer, (int) sizeof (buffer));

        if (got <= 0)
            break;

        // Tested before appending, so the body never outgrows the limit; exactly 65536 bytes still
        // pass.
        if ((int) body.getSize() + got > maxBodyBytes)
        {
            isTooLong = true;
            break;
        }

        body.append (buffer, (size_t) got);
    }

    // A cancelled request can end the loop like a finished one, leaving half a body, so the
    // generation is asked again before anything is parsed.
    const auto wasCancelled = isRegistered && ! runningChecks().isCurrent (checkGeneration);
    unregister();

    if (isTooLong || wasCancelled || stream.isError() || body.isEmpty())
        return false;

    release = parseRelease (body.toString(), "tiklo");
    return true;
}
} // namespace

//==============================================================================
Release parseRelease (const juce::String& body, const juce::String& productKey)
{
    // The size and depth tests come before the parser, which recurses into nested values, so that
    // a deeply nested body can't use up the stack.
    if (body.getNumBytesAsUTF8() > (size_t) maxBodyBytes || jsonNestsDeeperThan (body.toRawUTF8(), body.getNumBytesAsUTF8(), maxJsonDepth))
        return {};

    juce::var root;

    if (juce::JSON::parse (body, root).failed() || ! root.isObject() || productKey.isEmpty())
        return {};

    const auto product = root[juce::Identifier (productKey)];

    if (! product.isObject())
        return {};

    Release release;
    release.version = product["version"].toString().trim();
    release.page = makersLinkOrEmpty (product["page"]);
    release.mac = makersLinkOrEmpty (product["mac"]);
    release.windows = makersLinkOrEmpty (product["windows"]);

    // Only the version is cleared and the links stay; shouldAnnounce() turns down a release with
    // an empty version.
    if (! isPlainVersion (release.version))
        release.version = {};

    return release;
}

bool isPlainVersion (const juce::String& version)
{
    const auto parts = juce::StringArray::fromTokens (version, ".", "");

    if (version.isEmpty() || parts.size() < 2 || parts.size() > 4)
        return false;

    // Empty parts fail too, so "1..5" and "1.5." are refused. Nine digits at most keep each number
    // below 10^9.
    for (const auto& part : parts)
        if (! isAllDigits (part) || part.length() > 9)
            return false;

    return true;
}

bool isMakersLink (const juce::String& link)
{
    // Without "@" in the set an address can't carry a user name that passes for the host.
    static constexpr auto allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%?=+,:#";
    constexpr auto scheme = "https://";

    if (link.isEmpty() || link.length() > maxLinkLength || ! link.containsOnly (allowed)
        || ! link.startsWithIgnoreCase (scheme))
        return false;

    const auto rest = link.substring (juce::String (scheme).length());
    // The authority ends at the first of these characters, so a maker's name placed in the path,
    // query or fragment does not count as the host.
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
    auto host = authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (authority.containsChar (':') && ! isAllDigits (authority.fromFirstOccurrenceOf (":", false, false)))
        return false;

    const auto maker = makerDomain();

    if (host.isEmpty() || maker.isEmpty())
        return false;

    // The added dot makes the match end on a label: for a maker "example.org", "dl.example.org"
    // passes and "myexample.org" does not.
    return host == maker || host.endsWith ("." + maker);
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = versionParts (a), partsB = versionParts (b);

    // Runs to the longer of the two, with 0 for missing parts: "1.5" against "1.5.0" ends equal,
    // while "1.10" against "1.9" is decided at the second part, 10 over 9.
    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        const auto valueA = i < partsA.size() ? leadingNumber (partsA[i]) : 0;
        const auto valueB = i < partsB.size() ? leadingNumber (partsB[i]) : 0;

        if (valueA != valueB)
            return valueA < valueB ? -1 : 1;
    }

    return 0;
}

bool isCheckDue (const juce::String& stored, juce::int64 nowMs)
{
    const auto text = stored.trim();

    // Fifteen digits always fit in 64 bits, so the conversion below can't overflow.
    if (text.isEmpty() || text.length() > 15 || ! isAllDigits (text))
        return true;

    const auto lastCheck = text.getLargeIntValue();
    // A stored time ahead of now, as after the clock was set back, counts as due; otherwise checks
    // would pause until the clock caught up.
    return lastCheck <= 0 || lastCheck > nowMs || nowMs - lastCheck >= dayMs;
}

bool shouldAnnounce (const Release& release, const juce::String& runningVersion,
                     const juce::String& skippedVersion, bool manual)
{
    if (release.version.isEmpty() || compareVersions (release.version, runningVersion) <= 0)
        return false;

    const auto isSkipped = skippedVersion.trim().isNotEmpty() && compareVersions (skippedVersion, release.version) == 0;
    // A manual check overrides the skipped version, but not the test above that the release is
    // newer.
    return manual || ! isSkipped;
}

} // namespace tk::updates
