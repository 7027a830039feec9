#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Looking for newer releases in the maker's small JSON feed.

    The maker's host and home page are build settings (TIKLO_UPDATE_HOST, TIKLO_HOME_PAGE); the
    feed lies on that host at feedPath. What comes from the feed is outside input: the body is capped, its nesting
    depth bounded, versions must be plain dotted numbers, and download links are kept only when
    they are https:// addresses on the maker's own host. */
namespace tk::updates
{

//==============================================================================
/** One published release. A default Release has four empty texts. */
struct Release
{
    juce::String version;  ///< 2 to 4 dot-separated numbers of 1 to 9 digits each; empty when unusable
    juce::String page;     ///< the release's web page; empty when absent or not on the maker's host
    juce::String mac;      ///< the download for the Mac; empty when absent or not on the maker's host
    juce::String windows;  ///< the download for Windows; empty when absent or not on the maker's host

    /** windows when set, else page when set, else the maker's home page. */
    [[nodiscard]] juce::String linkToOpen() const;

    [[nodiscard]] bool operator== (const Release&) const = default;
};

/** Receives the answer of check(): ok is true when the feed was fetched (even when it held no usable
    release). Always called on the message thread. */
using Callback = std::function<void (bool ok, const Release& release)>;

//==============================================================================
/** The largest feed body read; a longer body fails the check. */
inline constexpr int maxBodyBytes = 64 * 1024;

/** The deepest nesting of JSON arrays and objects parsed; a deeper body gives an empty release. */
inline constexpr int maxJsonDepth = 64;

/** Where the maker's web site serves the feed. */
inline constexpr const char* feedPath = "/wp-json/drv/v1/latest";

/** The feed's address: https, the TIKLO_UPDATE_HOST build setting and feedPath. */
[[nodiscard]] juce::URL feedAddress();

/** The maker's home page (the TIKLO_HOME_PAGE build setting). */
[[nodiscard]] juce::String homePage();

/** The host name of the home page, e.g. for the "Couldn't reach ..." message. */
[[nodiscard]] juce::String makerDomain();

//==============================================================================
/** Starts one check of the feed on a short-lived thread and returns at once; the callback gets
    (ok, release) on the message thread. Every call starts its own check. A check stopped by
    cancelChecks() calls nothing. Message thread or any other. */
void check (Callback callback);

/** The same against another feed address (tests use a server on the loopback interface). */
void check (Callback callback, const juce::URL& feed);

/** Stops every running check: cancels their requests, waits up to timeoutMs for their threads to
    end, and drops their answers. Returns false when a thread was still running at the timeout.
    Call before the program shuts JUCE down. Any thread. */
[[nodiscard]] bool cancelChecks (int timeoutMs);

/** GETs the feed ("Accept: application/json", 5000 ms to connect, no redirects followed) and fills
    the release. False, with an empty release, when no connection was made, the status was not
    200, the body was empty or longer than maxBodyBytes. Blocks the calling thread; not from the
    message thread. */
[[nodiscard]] bool fetchLatest (Release& release);

/** The same against another feed address. Only https:// addresses, or http:// on the loopback
    interface, are requested; any other address fails at once. */
[[nodiscard]] bool fetchLatest (Release& release, const juce::URL& feed);

//==============================================================================
/** Reads the object named productKey ("tiklo") from a feed body. Anything that is not such an
    object, or a body too long or too deeply nested, gives an empty release; an unusable version
    gives an empty version, an unsafe link an empty link. */
[[nodiscard]] Release parseRelease (const juce::String& body, const juce::String& productKey);

/** True for 2 to 4 dot-separated numbers of 1 to 9 digits each, e.g. "1.5.0". */
[[nodiscard]] bool isPlainVersion (const juce::String& version);

/** True for an https:// address on the maker's host (or a subdomain of it), with no user name, no
    port other than a number, and only the characters A-Z a-z 0-9 - . _ ~ / % ? = + , : # */
[[nodiscard]] bool isMakersLink (const juce::String& link);

/** -1, 0 or 1 as dotted version a is older than, equal to or newer than b. Parts compare as
    numbers (a missing or non-numeric part counts 0), so 1.5 equals 1.5.0 and 1.10 is newer than 1.9. */
[[nodiscard]] int compareVersions (const juce::String& a, const juce::String& b);

/** Whether an automatic check is due, given the stored time of the last successful check (decimal
    milliseconds since 1970) and now: due when the text is empty, longer than 15 characters, not all
    digits, not above 0, in the future, or at least 24 hours old. */
[[nodiscard]] bool isCheckDue (const juce::String& stored, juce::int64 nowMs);

/** Whether a fetched release should be announced: it has a version newer than the running one, and
    either the check was asked for by the user or that version is not the skipped one (compared as
    versions, so "1.6" and "1.6.0" are the same). */
[[nodiscard]] bool shouldAnnounce (const Release& release, const juce::String& runningVersion,
                                   const juce::String& skippedVersion, bool manual);

} // namespace tk::updates
