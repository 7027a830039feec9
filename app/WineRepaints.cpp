#include "app/WineRepaints.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <dxgi.h>
 #include <atomic>
#endif

#if JUCE_WINDOWS
namespace
{
    using CreateFactory = HRESULT (WINAPI*) (REFIID, void**);

    CreateFactory systemCreateFactory()
    {
        // Through void (*)(), the one function type GCC lets any other be cast from without a warning.
        static const auto create = reinterpret_cast<CreateFactory> (reinterpret_cast<void (*)()> (
            GetProcAddress (LoadLibraryW (L"dxgi.dll"), "CreateDXGIFactory")));
        return create;
    }

    /** A DXGI factory that knows no adapter: JUCE then finds no display to wait for a vertical
        blank on, and WineRepaints paints instead. A COM object: it deletes itself on its last Release. */
    class FactoryWithoutAdapters final : public IDXGIFactory
    {
    public:
        HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override
        {
            if (object == nullptr)
                return E_POINTER;
            if (riid == __uuidof (IUnknown) || riid == __uuidof (IDXGIObject) || riid == __uuidof (IDXGIFactory))
            {
                *object = static_cast<IDXGIFactory*> (this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG) ++references; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            const auto left = --references;
            if (left == 0)
                delete this;
            return (ULONG) left;
        }
        HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID, UINT, const void*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID, const IUnknown*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID, UINT*, void*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetParent (REFIID, void** parent) override { return noObject (parent, E_NOINTERFACE); }
        HRESULT STDMETHODCALLTYPE EnumAdapters (UINT, IDXGIAdapter** adapter) override { return noObject (adapter, DXGI_ERROR_NOT_FOUND); }
        HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND, UINT) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override { return noObject (window, S_OK); }
        HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** chain) override { return noObject (chain, DXGI_ERROR_UNSUPPORTED); }
        HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE, IDXGIAdapter** adapter) override { return noObject (adapter, DXGI_ERROR_UNSUPPORTED); }

    private:
        template <typename T>
        static HRESULT noObject (T** out, HRESULT result)
        {
            if (out != nullptr)
                *out = nullptr;
            return result;
        }

        std::atomic<long> references { 1 };
    };
} // namespace

// JUCE 7 asks DXGI for a factory when it makes its first window and uses the answer unchecked.
// DXGI can fail to make one (Wine does on an 8-bit display), and the program would die on its
// first window: the program's own definition stands in for dxgi.dll's, hands on the system's
// factory when there is one and a factory without adapters when there is none.
extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID riid, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;

    const auto create = systemCreateFactory();
    const auto result = create != nullptr ? create (riid, factory) : E_FAIL;
    if (SUCCEEDED (result) && *factory != nullptr)
        return result;

    if (riid != __uuidof (IDXGIFactory))
        return result;

    *factory = static_cast<IDXGIFactory*> (new FactoryWithoutAdapters());
    return S_OK;
}
#endif

namespace tk
{

WineRepaints::WineRepaints()
{
    if (runningUnderWine() || ! systemHasDisplayFactory())
        startTimerHz (60);
}

WineRepaints::~WineRepaints()
{
    stopTimer();
}

bool WineRepaints::runningUnderWine()
{
   #if JUCE_WINDOWS
    juce::DynamicLibrary ntdll;
    return ntdll.open ("ntdll.dll") && ntdll.getFunction ("wine_get_version") != nullptr;
   #else
    return false;
   #endif
}

bool WineRepaints::systemHasDisplayFactory()
{
   #if JUCE_WINDOWS
    const auto create = systemCreateFactory();
    IDXGIFactory* factory = nullptr;
    if (create == nullptr || FAILED (create (__uuidof (IDXGIFactory), (void**) &factory)) || factory == nullptr)
        return false;
    factory->Release();
   #endif
    return true;
}

void WineRepaints::timerCallback()
{
    // Counting down keeps the index usable if painting removes a window; the null check covers the
    // rest.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

} // namespace tk
