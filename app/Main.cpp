#include "app/MainComponent.h"
#include "app/MainRules.h"
#include "app/SingleInstance.h"
#include "app/WineRepaints.h"
#include "core/DecodedAudio.h"

namespace tk
{

/** The program: one main window, one instance per user. */
class TikloApplication final : public juce::JUCEApplication
{
public:
    TikloApplication() = default;

    const juce::String getApplicationName() override { return "Tiklo"; }
    const juce::String getApplicationVersion() override { return "1.5.0"; }

    // JUCE's own single-instance check does not hand the command line over on Linux: a second
    // start is caught by singleInstance before any window is made.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        singleInstance = std::make_unique<SingleInstance>();
        if (singleInstance->handToRunningInstance (commandLine))
        {
            quit();
            return;
        }
        (void) singleInstance->listen ([this] (const juce::String& line) { anotherInstanceStarted (line); });

        wineRepaints = std::make_unique<WineRepaints>();
        mainWindow.reset();
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
        openFile (commandLine);
    }

    void shutdown() override
    {
        mainWindow.reset();
        wineRepaints.reset();
        singleInstance.reset();
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        // A second start means the user wants this window: it comes to the front with the keys.
        if (mainWindow != nullptr)
            mainWindow->toFront (true);
        openFile (commandLine);
    }

    void systemRequestedQuit() override
    {
        if (auto* content = mainContent())
            content->confirmQuit ([] { juce::JUCEApplication::quit(); });
        else
            quit();
    }

    /** Opens the file a command line names, when it is an existing file (after the analysis
        that runs, if one does); anything else opens nothing, without a message. Several files
        (dragged onto the program together) are handed over as a drop of them is: they go to the
        BATCH window. */
    void openFile (const juce::String& commandLine)
    {
        auto* content = mainContent();
        if (content == nullptr)
            return;

        const auto files = commandLineFiles (commandLine);
        if (files.size() == 1)
            content->openHandedOver (juce::File (files[0]));
        else if (files.size() > 1)
            content->startFolderScan (files);
    }

private:
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : juce::DocumentWindow (name, juce::Colour (0xff111316), juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), true);
            setResizable (true, true);
            setResizeLimits (980, 640, 2600, 1600);
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            {
                const auto size = windowStartSize (display->userArea);
                centreWithSize (size.x, size.y);
            }
            setVisible (true);
            getContentComponent()->grabKeyboardFocus();
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainComponent* mainContent() const
    {
        return mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    }

    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<WineRepaints> wineRepaints;
    std::unique_ptr<MainWindow> mainWindow;
};

} // namespace tk

// The program's own main: started with the decode argument it is a decoding child (see
// core/DecodedAudio.h) and never becomes an application, so it makes no window, asks no running
// instance for anything and ends when the file is decoded.
JUCE_CREATE_APPLICATION_DEFINE (tk::TikloApplication)

extern "C" JUCE_MAIN_FUNCTION
{
   #if JUCE_WINDOWS && ! defined (_CONSOLE)
    if (const auto code = tk::runDecodeChildIfAsked (0, nullptr))
   #else
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))
   #endif
        return *code;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
