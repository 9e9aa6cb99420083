#pragma once

#include "batch/planning/WhiteBalancePlan.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include "window/background/FullSizeAdjuster.h"
#include "window/background/LayoutDump.h"
#include "window/editor/ImageEditorComponent.h"

namespace ochrella::window
{

struct AppContext;

class BatchProgressComponent;
class PVDialogWindow;
class PVWindow;
class PreviewComponent;

// The component that fills the main window: the only command target, the
// menu bar model, the owner of the editor panel and of the secondary windows.
class MainContentComponent : public juce::Component,
                             public juce::ApplicationCommandTarget,
                             public juce::MenuBarModel,
                             public ImageEditorModel::Listener
{
public:
    // The context's services outlive the component.
    explicit MainContentComponent (AppContext& context);
    ~MainContentComponent() override;

    void resized() override;
    void handleCommandMessage (int commandId) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    void currentPhotoChanged() override;

    void openImageFile();
    void saveImageFile();
    void openImagePreviewWindow();
    void openAboutDialog();
    void adjustAllInFolder();

    // While Adjust All in Folder runs, asks whether to stop it and quit
    // ("Stop after the photos under way" calls quit) or keep it running,
    // and returns true; false (nothing asked) when no batch runs.
    bool askBeforeQuitting (std::function<void()> quit);

    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    ImageEditorComponent& getImageEditor() noexcept { return imageEditor; }
    PVWindow* getPreviewWindow() const noexcept { return previewWindow.get(); }
    PreviewComponent* getPreviewComponent() const noexcept { return previewComponent; }
    PVDialogWindow* getAboutWindow() const noexcept;
    PVDialogWindow* getBatchWindow() const noexcept { return batchWindow.get(); }
    BatchProgressComponent* getBatchProgress() const noexcept { return batchProgress; }
    FullSizeAdjuster& getPreviewAdjuster() noexcept { return *previewAdjuster; }

private:
    AppContext& context;
    // The framework deletes a modal dialog dismissed with Escape by itself;
    // a SafePointer is cleared when that happens, so it can never dangle.
    juce::Component::SafePointer<PVDialogWindow> aboutWindow;
    juce::ApplicationCommandManager commandManager;
    ImageEditorComponent imageEditor;
    // Shows the controls' and the pick line's tooltips over this window.
    juce::TooltipWindow tooltips { this, 700 };
    std::unique_ptr<LayoutDump> layoutDump;   // only for the end-to-end tests (see LayoutDump)
    PreviewComponent* previewComponent = nullptr;   // owned by previewWindow
    std::unique_ptr<PVWindow> previewWindow;
    std::unique_ptr<FullSizeAdjuster> previewAdjuster;
    bool previewShowsStandIn = false;   // the after view's picture, until the full-size one comes
    std::unique_ptr<juce::FileChooser> fileChooser;  // the open or save dialog under way
    BatchProgressComponent* batchProgress = nullptr;  // owned by batchWindow
    std::unique_ptr<PVDialogWindow> batchWindow;
    juce::File batchFolder;   // the folder the batch works on
    bool quitQuestionOpen = false;

    void addMenuItem (juce::PopupMenu& menu, juce::CommandID command);
    // The question just shown, put back over this window if placed elsewhere.
    void keepQuestionOverWindow();
    // "Adjust All in Folder is running for “summer” (14 of 80). Start it for “winter” when that one is done."
    juce::String batchRunningNotice (const juce::File& wanted) const;

    void requestPreviewImage (const ImageEditorComponent::Adjustment& adjustment);
    void previewImageReady (const juce::Image& image);
    void closePreviewWindow();

    // The setting "Save JPEGs Without Re-compression".
    bool savesJpegsLosslessly() const;

    struct BatchRequest;
    void askHowToAdjustAll (std::shared_ptr<BatchRequest> request);
    void startBatch (const BatchRequest& request, bool replaceExisting, batch::WhiteBalancePlan::Kind whiteBalance);
    void closeBatchWindow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

// "About " + the application's name + "...".
juce::String aboutMenuItemTitle();

} // namespace ochrella::window
