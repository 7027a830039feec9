/*
 * Gets the ONNX Runtime API for this process, or words the reason it can't be had as a MissingPart
 * for the user. Both public getters read one shared result, built on first use: telemetry is
 * switched off first, then loadRuntime goes through its checks and stops at the first failure. On
 * Windows the API comes from a DLL opened by its full path, elsewhere from the linked library. A
 * failure leaves the API pointer null and the summary filled, so callers can test either one.
 */
#include "analysis/OnnxRuntimeLoader.h"

#include "analysis/BeatModel.h"
#include "core/Translation.h"

#include <onnxruntime_c_api.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <cstring>
#else
 #include <cstdlib>
#endif

namespace tk
{
namespace
{
    // Microsoft's permanent link to the current x64 installer of the Visual C++ runtime.
    constexpr const char* cppRuntimeLink = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

    juce::File programFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    juce::String unpackAgainText() { return translate ("Unpack Tiklo again and keep its files together in one folder."); }

    MissingPart missingFromFolder (const juce::String& fileName, const juce::File& folder)
    {
        return { translate ("%1 is missing from Tiklo's folder.", fileName),
                 translate ("Tiklo looked for it in %1.", folder.getFullPathName()) + " " + unpackAgainText() };
    }

    MissingPart wrongRuntime (const juce::String& name)
    {
        return { translate ("%1 is not the ONNX Runtime Tiklo was made with.", name), unpackAgainText() };
    }

    // ONNX Runtime reads this when its environment is made: with it, the runtime neither starts
    // its telemetry nor writes a device id and an event database into the user's cache folder.
    void switchOffTelemetry()
    {
       #if JUCE_WINDOWS
        // The variable is set for this process only, and has to be in place before the runtime's
        // environment is created.
        SetEnvironmentVariableW (L"ORT_DISABLE_TELEMETRY", L"1");
       #else
        // The last argument replaces a value the user's shell may already have set.
        setenv ("ORT_DISABLE_TELEMETRY", "1", 1);
       #endif
    }

   #if JUCE_WINDOWS
    MissingPart cppRuntimePart (const juce::String& summary)
    {
        return { summary,
                 translate ("Install Microsoft's \"Visual C++ Redistributable for Visual Studio 2015-2022 (x64)\" from %1, "
                            "then start Tiklo again.", cppRuntimeLink) };
    }

    juce::String systemErrorText (DWORD code)
    {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
        // here, which is why the address of the pointer is passed under a cast. IGNORE_INSERTS is
        // needed because no arguments are supplied for placeholders in the message.
        wchar_t* text = nullptr;
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, code, 0, (LPWSTR) &text, 0, nullptr);
        // System messages end in a line break, which trim removes. A code without a message still
        // gives a readable text, such as "error 126".
        const auto result = length > 0 ? juce::String (text, (size_t) length).trim() : "error " + juce::String ((int) code);
        // The text was copied into the result above, so the buffer can go; LocalFree accepts null
        // when nothing was allocated.
        LocalFree (text);
        return result;
    }

    /** The file version (major, minor) in a loaded module's version resource; (0, 0) without one. */
    std::pair<int, int> moduleVersion (HMODULE module)
    {
        auto* found = FindResourceW (module, MAKEINTRESOURCEW (1), MAKEINTRESOURCEW (16));   // VS_VERSION_INFO, RT_VERSION
        if (found == nullptr)
            return { 0, 0 };

        const auto size = SizeofResource (module, found);
        // The pointer leads into the module's own mapped image: nothing has to be freed, but it is
        // valid only while the module stays loaded.
        const auto* bytes = static_cast<const unsigned char*> (LockResource (LoadResource (module, found)));
        if (bytes == nullptr)
            return { 0, 0 };

        // The fixed part follows the key "VS_VERSION_INFO" on a 4-byte boundary; it starts with
        // its signature.
        for (DWORD offset = 0; offset + sizeof (VS_FIXEDFILEINFO) <= size; offset += 4)
        {
            VS_FIXEDFILEINFO fixed;
            // Copying avoids reading raw bytes through a pointer of another type; the loop
            // condition keeps the copy inside the resource.
            std::memcpy (&fixed, bytes + offset, sizeof (fixed));
            // The major number sits in the high 16 bits and the minor in the low ones: 0x000E002C
            // reads as 14 and 44.
            if (fixed.dwSignature == 0xfeef04bd)
                return { (int) HIWORD (fixed.dwFileVersionMS), (int) LOWORD (fixed.dwFileVersionMS) };
        }
        return { 0, 0 };
    }

    // Returns null exactly when it has filled in missing. The modules it loads are never released,
    // because the returned API table lives inside one of them.
    const OrtApi* loadRuntime (MissingPart& missing)
    {
        // onnxruntime.dll imports these four; without one Windows would refuse to load it.
        juce::StringArray absent;
        // All four are tried before giving up, so the message lists every absent one. The handles
        // are kept open on purpose: the version check below finds msvcp140.dll only because it is
        // loaded by now.
        for (const auto* name : { L"vcruntime140.dll", L"vcruntime140_1.dll", L"msvcp140.dll", L"msvcp140_1.dll" })
            if (LoadLibraryW (name) == nullptr)
                absent.add (juce::String (name));

        if (! absent.isEmpty())
        {
            missing = cppRuntimePart (translate ("Microsoft's Visual C++ runtime is missing on this PC (%1).",
                                                 absent.joinIntoString (", ")));
            return nullptr;
        }

        // This reads the copy loaded into this process, not some file on disk. A module without
        // version information gives 0.0, which passes.
        if (const auto [major, minor] = moduleVersion (GetModuleHandleW (L"msvcp140.dll")); ! isCppRuntimeNewEnough (major, minor))
        {
            missing = cppRuntimePart (translate ("Microsoft's Visual C++ runtime on this PC is too old "
                                                 "(msvcp140.dll %1; Tiklo needs 14.40 or later).",
                                                 juce::String (major) + "." + juce::String (minor)));
            return nullptr;
        }

        const auto dll = programFolder().getChildFile ("onnxruntime.dll");
        // Checked apart from the load, so a file that was left behind gets a plain message naming
        // the folder instead of a system error.
        if (! dll.existsAsFile())
        {
            missing = missingFromFolder (dll.getFileName(), dll.getParentDirectory());
            return nullptr;
        }

        // The flag makes Windows look for the DLL's own dependencies beside the DLL rather than
        // beside the executable; it needs an absolute path, which getFullPathName gives.
        auto* module = LoadLibraryExW (dll.getFullPathName().toWideCharPointer(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr)
        {
            missing = { translate ("Windows can't load %1.", dll.getFullPathName()),
                        translate ("Windows says: %1", systemErrorText (GetLastError())) + " " + unpackAgainText() };
            return nullptr;
        }

        using GetApiBase = const OrtApiBase* (ORT_API_CALL*) ();
        // Through void (*)(), the one function type GCC lets any other be cast from without a warning.
        const auto getApiBase = reinterpret_cast<GetApiBase> (reinterpret_cast<void (*)()> (GetProcAddress (module, "OrtGetApiBase")));
        const auto* base = getApiBase != nullptr ? getApiBase() : nullptr;
        // GetApi returns null when the library is too old for the API version of the header
        // compiled in. That case, a missing export and a null base all end in the same message.
        const auto* api = base != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
        if (api == nullptr)
            missing = wrongRuntime (dll.getFullPathName());
        return api;
    }
   #else
    const OrtApi* loadRuntime (MissingPart& missing)
    {
        const auto* api = OrtGetApiBase()->GetApi (ORT_API_VERSION);
        if (api == nullptr)
            missing = wrongRuntime ("libonnxruntime");
        return api;
    }
   #endif

    // The default member initialisers run before the constructor body, so missing starts out empty
    // and stays so on success.
    struct LoadedRuntime
    {
        LoadedRuntime()
        {
            switchOffTelemetry();
            api = loadRuntime (missing);
        }

        const OrtApi* api = nullptr;
        MissingPart missing;
    };

    const LoadedRuntime& loadedRuntime()
    {
        // The language guarantees a single construction even when threads arrive together; the
        // others wait for it. A failure is kept as well, so a part installed later is noticed only
        // after a restart.
        static const LoadedRuntime runtime;
        return runtime;
    }
} // namespace

juce::String MissingPart::fullText() const
{
    return remedy.isEmpty() ? summary : summary + " " + remedy;
}

bool isCppRuntimeNewEnough (int major, int minor) noexcept
{
    // 14.40 and 15.0 pass, 14.39 and 13.50 don't; the minor number counts only when the major is
    // exactly 14.
    return (major == 0 && minor == 0) || major > 14 || (major == 14 && minor >= 40);
}

MissingPart missingModelPart (const juce::String& foundModelPath, const juce::File& folder)
{
    // Only the emptiness of the path is tested here; the file itself is not opened.
    if (foundModelPath.isNotEmpty())
        return {};
    return missingFromFolder (modelFileName, folder);
}

const MissingPart& loadOnnxRuntime()
{
    return loadedRuntime().missing;
}

const OrtApi* onnxRuntimeApi()
{
    return loadedRuntime().api;
}

} // namespace tk
