/*
 * Joins the editor to the menus, shortcuts, file dialogs, preview window, About dialog and folder
 * batch. A command reaches perform() from a menu or a key, and getCommandInfo() decides afresh
 * whether it is enabled or ticked. Windows that want to close post a message, which
 * handleCommandMessage() answers by deleting them. Work that outlasts a call, such as a file
 * dialog, a question or a batch, comes back through callbacks holding a SafePointer, so they do
 * nothing once this component is gone. previewComponent and batchProgress only point into windows
 * owned elsewhere and must be cleared along with them.
 */
#include "window/app/MainContentComponent.h"
#include "window/app/ShortcutText.h"
#include "window/app/AppContext.h"
#include "imaging/settings/SettingsKeys.h"
#include "window/windows/AboutComponent.h"
#include "batch/planning/BatchPlan.h"
#include "window/windows/BatchProgressComponent.h"
#include "window/windows/BatchWhiteBalanceQuestion.h"
#include "batch/listing/FolderImageList.h"
#include "imaging/files/PathNames.h"
#include "window/settings/AppProperties.h"
#include "window/app/CommandIDs.h"
#include "window/editor/ImageEditorModel.h"
#include "window/editor/OpenDialogFolder.h"
#include "window/windows/PreviewComponent.h"
#include "window/windows/PreviewWindowRules.h"
#include "window/windows/PVDialogWindow.h"
#include "window/windows/PVWindow.h"
#include "window/windows/WindowPlacement.h"
#include "imaging/formats/ImageFileIO.h"

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::window
{

namespace
{
    juce::String applicationName()
    {
        // There may be no application object, in which case the name fixed at build time serves.
        if (auto* app = juce::JUCEApplication::getInstance())
            return app->getApplicationName();
        return JUCE_APPLICATION_NAME_STRING;
    }
}

juce::String aboutMenuItemTitle()
{
    return "About " + applicationName() + "...";
}

MainContentComponent::MainContentComponent (AppContext& contextToUse)
    : context (contextToUse), imageEditor (context.photo, context.settings, context.saves)
{
    // Registering calls getAllCommands() and getCommandInfo() at once, and the latter asks the
    // photo model and the editor, so both must be ready by now. The editor is, being built in the
    // initialiser list.
    commandManager.registerAllCommandsForTarget (this);
    setApplicationCommandManagerToWatch (&commandManager);
    commandManager.setFirstCommandTarget (this);

   #if JUCE_MAC
    juce::PopupMenu appleMenu;
    appleMenu.addItem (CommandIDs::aboutCommand, aboutMenuItemTitle(), true, false);
    juce::MenuBarModel::setMacMainMenu (this, &appleMenu, juce::String());
   #endif

    addAndMakeVisible (imageEditor);

    // Made before the photo listener is added, since currentPhotoChanged() can lead to
    // closePreviewWindow(), which uses the adjuster without a null check.
    previewAdjuster = std::make_unique<FullSizeAdjuster> ([this] (const juce::Image& image) { previewImageReady (image); });

    context.photo.addListener (this);

    // Triggers resized(), which gives the editor its first size.
    setSize (1030, 515);

    if (const auto dumpFile = LayoutDump::fileFromEnvironment(); ! dumpFile.empty())
        layoutDump = std::make_unique<LayoutDump> (imageEditor, [this] { return imageEditor.controlBounds(); }, dumpFile);
}

MainContentComponent::~MainContentComponent()
{
   #if JUCE_MAC
    juce::MenuBarModel::setMacMainMenu (nullptr, nullptr, juce::String());
   #endif
    // The menu model is a base class and outlives the members, so it must let go of the command
    // manager here, while the manager still exists.
    setApplicationCommandManagerToWatch (nullptr);

    // From here on a change of photo no longer calls into a component that is being taken apart.
    context.photo.removeListener (this);

    fileChooser.reset();
    closeBatchWindow();   // at quit mid-batch: waits for the images being written
    previewAdjuster.reset();   // waits for an adjustment under way, hands out nothing
    previewWindow.reset();   // stores its placement
    // The component belonged to the window just destroyed; this was only a pointer to it.
    previewComponent = nullptr;

    if (auto* about = aboutWindow.getComponent())
    {
        // Cleared before the delete, so that anything running during the destruction finds no
        // About window.
        aboutWindow = nullptr;
        delete about;
    }
}

PVDialogWindow* MainContentComponent::getAboutWindow() const noexcept
{
    return aboutWindow.getComponent();
}

void MainContentComponent::resized()
{
    imageEditor.setSize (getWidth(), getHeight());
}

void MainContentComponent::handleCommandMessage (int commandId)
{
    // Windows post these numbers instead of calling directly, so a window is deleted here after
    // its own event handler has returned, not from inside it.
    if (commandId == CommandIDs::previewWindowClosed)
    {
        closePreviewWindow();
    }
    else if (commandId == CommandIDs::batchWindowClosed)
    {
        // Closing the window of a batch under way cancels it; the window
        // stays until the images being written are done and shows the summary.
        if (batchProgress != nullptr && ! batchProgress->isFinished())
            batchProgress->cancel();
        else
            closeBatchWindow();
    }
    else if (commandId == CommandIDs::aboutDialogClosed)
    {
        if (auto* about = aboutWindow.getComponent())
        {
            // Same order as in the destructor: the pointer goes first, then the dialog.
            aboutWindow = nullptr;
            delete about;
        }
    }
}

juce::ApplicationCommandTarget* MainContentComponent::getNextCommandTarget()
{
    // The search for a command's target ends here; this component is the manager's first target
    // and handles the whole list itself.
    return nullptr;
}

// A command must be listed here to be registered and get its shortcuts. A new one also needs a
// case in getCommandInfo(), one in perform() and, to be seen, a line in getMenuForIndex().
void MainContentComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (CommandIDs::aboutCommand, CommandIDs::openImageCommand,
                  CommandIDs::saveImageAsCommand, CommandIDs::previewWindowCommand,
                  CommandIDs::adjustAllCommand);
    commands.add (CommandIDs::undoCommand, CommandIDs::redoCommand, CommandIDs::resetSlidersCommand,
                  CommandIDs::pickNeutralCommand, CommandIDs::autoCommand, CommandIDs::clippingMarksCommand,
                  CommandIDs::losslessJpegCommand, CommandIDs::quitCommand);
}

// Called when commands are registered, for each menu item, and by JUCE again before it performs a
// command. setActive (false) therefore stops the shortcut as well as greying the menu item, and
// the state must be computed from the present situation each time.
void MainContentComponent::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const juce::String category ("general");
    // This asks the model whether a file is chosen; Pick Neutral and Auto ask the editor whether
    // it has a photo instead.
    const bool hasImage = context.photo.hasCurrentFile();

    switch (commandID)
    {
        case CommandIDs::aboutCommand:
            result.setInfo (aboutMenuItemTitle(), {}, category, 0);
            break;

        case CommandIDs::openImageCommand:
            result.setInfo ("Open...", {}, category, 0);
            result.addDefaultKeypress ('o', juce::ModifierKeys::commandModifier);
            break;

        case CommandIDs::saveImageAsCommand:
            result.setInfo ("Save As...", {}, category, 0);
            result.addDefaultKeypress ('s', juce::ModifierKeys::commandModifier);
            result.setActive (hasImage);
            break;

        case CommandIDs::adjustAllCommand:
            result.setInfo ("Adjust All in Folder...", {}, category, 0);
            result.addDefaultKeypress ('a', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
            result.setActive (hasImage);
            break;

        case CommandIDs::previewWindowCommand:
            result.setInfo ("Preview Window", {}, category, 0);
            result.addDefaultKeypress ('x', juce::ModifierKeys::noModifiers);
            result.setActive (hasImage);
            break;

        case CommandIDs::quitCommand:
            result.setInfo ("Quit", {}, category, 0);
            result.addDefaultKeypress ('q', juce::ModifierKeys::commandModifier);
            break;

        case CommandIDs::losslessJpegCommand:
            result.setInfo ("Save JPEGs Without Re-compression", {}, category, 0);
            result.setTicked (savesJpegsLosslessly());
            break;

        case CommandIDs::undoCommand:
            result.setInfo ("Undo", {}, category, 0);
            result.addDefaultKeypress ('z', juce::ModifierKeys::commandModifier);
            result.setActive (imageEditor.canUndo());
            break;

        case CommandIDs::redoCommand:
            result.setInfo ("Redo", {}, category, 0);
            // By default the first key press added is the one the menu shows, because
            // addMenuItem() describes only the first; the second works without being displayed.
            result.addDefaultKeypress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
            result.addDefaultKeypress ('y', juce::ModifierKeys::commandModifier);
            result.setActive (imageEditor.canRedo());
            break;

        case CommandIDs::resetSlidersCommand:
            result.setInfo ("Reset Sliders", {}, category, 0);
            break;

        case CommandIDs::pickNeutralCommand:
            result.setInfo ("Pick Neutral", {}, category, 0);
            result.addDefaultKeypress ('n', juce::ModifierKeys::noModifiers);
            result.setActive (imageEditor.hasPhoto());
            result.setTicked (imageEditor.isPickingNeutral());
            break;

        case CommandIDs::autoCommand:
            result.setInfo ("Auto", {}, category, 0);
            result.addDefaultKeypress ('a', juce::ModifierKeys::noModifiers);
            result.setActive (imageEditor.hasPhoto());
            break;

        case CommandIDs::clippingMarksCommand:
            result.setInfo ("Clipping Marks", {}, category, 0);
            result.addDefaultKeypress ('c', juce::ModifierKeys::noModifiers);
            result.setTicked (imageEditor.areClippingMarksShown());
            break;

        default:
            break;
    }
}

// JUCE checks that a command is active before calling this, so the cases don't repeat the
// conditions of getCommandInfo().
bool MainContentComponent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIDs::openImageCommand:     openImageFile(); break;
        case CommandIDs::saveImageAsCommand:   saveImageFile(); break;
        case CommandIDs::previewWindowCommand: openImagePreviewWindow(); break;
        case CommandIDs::adjustAllCommand:     adjustAllInFolder(); break;
        case CommandIDs::quitCommand:
            if (auto* app = juce::JUCEApplication::getInstance())
                app->systemRequestedQuit();
            break;
        case CommandIDs::undoCommand:          imageEditor.undo(); break;
        case CommandIDs::redoCommand:          imageEditor.redo(); break;
        case CommandIDs::resetSlidersCommand:  imageEditor.resetSliders(); break;
        case CommandIDs::pickNeutralCommand:   imageEditor.setPickingNeutral (! imageEditor.isPickingNeutral()); break;
        case CommandIDs::autoCommand:          imageEditor.autoAdjust(); break;
        case CommandIDs::clippingMarksCommand: imageEditor.setClippingMarksShown (! imageEditor.areClippingMarksShown()); break;
        case CommandIDs::losslessJpegCommand:
            // Flips the stored 0 or 1. The menus are then told to refresh, since the tick is read
            // from this setting.
            context.settings.setValue (SettingsKeys::losslessJpeg, savesJpegsLosslessly() ? 0 : 1);
            menuItemsChanged();
            break;
        default: break;
    }

    // Returned for unknown numbers too: true tells JUCE that the command was dealt with and no
    // other target need be tried.
    return true;
}

juce::StringArray MainContentComponent::getMenuBarNames()
{
    return { "File", "Edit", "View" };
}

void MainContentComponent::addMenuItem (juce::PopupMenu& menu, juce::CommandID command)
{
    // As addCommandItem would, with the shortcut written in the menus' one style.
    juce::ApplicationCommandInfo info (command);
    // Asked directly instead of through the manager's registered copy, whose flags date from
    // registration; this gives the enabled and ticked state of this moment.
    getCommandInfo (command, info);

    juce::PopupMenu::Item item (info.shortName);
    item.itemID = (int) command;
    // With a manager set, choosing the item invokes the command through it, which ends in
    // perform().
    item.commandManager = &commandManager;
    item.isEnabled = (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    item.isTicked = (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;

    // The key comes from the current mappings, not from the defaults in getCommandInfo(). A
    // command without a key gets no shortcut text.
    if (auto* mappings = commandManager.getKeyMappings())
        if (const auto keys = mappings->getKeyPressesAssignedToCommand (command); ! keys.isEmpty())
            item.shortcutKeyDescription = ShortcutText::describe (keys.getFirst());

    menu.addItem (std::move (item));
}

// The menu is chosen by name, so the names compared here must match those in getMenuBarNames();
// another name gives an empty menu. The menu is built anew on each call, which keeps its ticks and
// greyed items up to date.
juce::PopupMenu MainContentComponent::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;

    if (menuName == "File")
    {
        addMenuItem (menu, CommandIDs::openImageCommand);
        addMenuItem (menu, CommandIDs::saveImageAsCommand);
        addMenuItem (menu, CommandIDs::losslessJpegCommand);
        menu.addSeparator();
        addMenuItem (menu, CommandIDs::adjustAllCommand);
        menu.addSeparator();
        addMenuItem (menu, CommandIDs::quitCommand);
    }
    else if (menuName == "Edit")
    {
        addMenuItem (menu, CommandIDs::undoCommand);
        addMenuItem (menu, CommandIDs::redoCommand);
        menu.addSeparator();
        addMenuItem (menu, CommandIDs::resetSlidersCommand);
        menu.addSeparator();
        addMenuItem (menu, CommandIDs::pickNeutralCommand);
        addMenuItem (menu, CommandIDs::autoCommand);
    }
    else if (menuName == "View")
    {
        addMenuItem (menu, CommandIDs::previewWindowCommand);
        addMenuItem (menu, CommandIDs::clippingMarksCommand);
    }

    return menu;
}

// Commands added by addMenuItem() carry the command manager and go to perform(). The About item in
// the Mac application menu is added with a bare number, so its choice has to be handled here.
void MainContentComponent::menuItemSelected (int menuItemID, int)
{
    if (menuItemID == CommandIDs::aboutCommand)
        openAboutDialog();
}

// An open preview shows the former photo, so it is closed instead of updated. The menus refresh
// because several commands depend on there being a photo.
void MainContentComponent::currentPhotoChanged()
{
    // Called directly, not posted: the window is gone when this returns, and no close message is
    // left that could hit a preview opened later.
    if (previewWindow != nullptr)
        handleCommandMessage (CommandIDs::previewWindowClosed);

    menuItemsChanged();
}

//==============================================================================
void MainContentComponent::openImageFile()
{
    const auto folder = OpenDialogFolder::startFolder (context.settings.getValue (SettingsKeys::lastOpenedFolder, {}));

    // Kept in a member because launchAsync() returns at once and the chooser must live until its
    // callback has run. Opening another dialog replaces the one held here.
    fileChooser = std::make_unique<juce::FileChooser> ("Choose an image to adjust", folder,
                                                       ImageFileIO::listedFilePatterns(), true, false);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::Component::SafePointer<MainContentComponent> (this)] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();

        // A cancelled dialog yields an empty File, and then neither the remembered folder nor the
        // photo changes.
        if (safeThis == nullptr || chosen == juce::File())
            return;

        // Remembered as soon as a file is chosen, whether or not that file then turns out to be
        // readable.
        safeThis->context.settings.setValue (SettingsKeys::lastOpenedFolder, chosen.getParentDirectory().getFullPathName());
        safeThis->context.photo.setCurrentFile (chosen);
    });
}

void MainContentComponent::saveImageFile()
{
    // Checked here as well as in getCommandInfo(), because a suggested name can only be formed
    // from a current file.
    if (! context.photo.hasCurrentFile())
        return;

    const juce::File suggested (context.photo.formSaveFileFullPathName());

    fileChooser = std::make_unique<juce::FileChooser> ("Save adjusted image", suggested,
                                                       ImageFileIO::listedFilePatterns(), true, false);

    // The user can leave the dialog open for as long as they like, so the callback checks that
    // this component still exists.
    juce::Component::SafePointer<MainContentComponent> safeThis (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();

        if (safeThis == nullptr || chosen == juce::File())
            return;

        safeThis->imageEditor.saveImageFile (chosen);
    });
}

void MainContentComponent::openImagePreviewWindow()
{
    // The full-size image is made on a worker (up to a few hundred
    // milliseconds for a large photo). An open window keeps its snapshot
    // until it comes; a new one shows the after view's picture stretched
    // meanwhile: the same colours with fewer pixels.
    const auto adjustment = imageEditor.currentAdjustment();
    const auto& source = adjustment.source;

    if (previewWindow != nullptr)
    {
        // The command on an open window refreshes it: it comes to the front, and a picture with
        // the present slider values is requested.
        previewWindow->toFront (true);
        requestPreviewImage (adjustment);
        return;
    }

    const auto standIn = source.isValid() ? imageEditor.getAfterImageView().getImage() : juce::Image();
    auto content = std::make_unique<PreviewComponent> (standIn);
    // Kept before content.release() hands the component to the window, which owns it from then on.
    previewComponent = content.get();
    // Must be set before the request: without a valid source, requestPreviewImage() calls
    // previewImageReady() on the spot, and that call reads and clears this flag.
    previewShowsStandIn = true;
    requestPreviewImage (adjustment);

    // The part of the main display that the system's bars leave free; on
    // Linux the framework reports the whole screen.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // A size to work with when no primary display is reported.
    const auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1024, 768);

    const auto rule = PreviewWindowRules::sizeFor (source.getWidth(), source.getHeight(),
                                                   userArea.getWidth(), userArea.getHeight());

    // Sized before it shows: a window resized right after it appeared can be
    // placed by the window manager before the new size arrives.
    previewWindow = std::make_unique<PVWindow> ("Preview", this, content.release(),
                                                CommandIDs::previewWindowClosed, &context.settings, SettingsKeys::previewWindowPlace,
                                                [rule] (PVWindow& window)
                                                {
                                                    window.setResizable (true, true);
                                                    window.setSize (rule.width, rule.height);
                                                    window.setResizeLimits (rule.minWidth, rule.minHeight,
                                                                            rule.maxWidth, rule.maxHeight);
                                                });
}

// Either way the outcome arrives in previewImageReady(): later from the adjuster for a valid
// source, or during this call, with an empty image, when there is none.
void MainContentComponent::requestPreviewImage (const ImageEditorComponent::Adjustment& adjustment)
{
    if (adjustment.source.isValid())
    {
        previewAdjuster->request (adjustment.source, adjustment.red, adjustment.green, adjustment.blue,
                                  adjustment.whiteBalanceKernel);
        return;
    }

    // An earlier request is dropped first, so that its picture cannot replace the empty one
    // afterwards.
    previewAdjuster->cancel();
    previewImageReady ({});
}

void MainContentComponent::previewImageReady (const juce::Image& image)
{
    // The preview may have been closed by the time a picture is ready.
    if (previewComponent == nullptr)
        return;

    if (std::exchange (previewShowsStandIn, false))
        previewComponent->showInPlace (image);
    else
        previewComponent->setImage (image);
}

void MainContentComponent::closePreviewWindow()
{
    // Cancelled even when no window is open, so that no pending picture is delivered after this.
    previewAdjuster->cancel();

    if (previewWindow == nullptr)
        return;

    // The placement has to be read while the window still exists.
    context.settings.setValue (SettingsKeys::previewWindowPlace, WindowPlacement::of (*previewWindow).toString());

    auto closing = std::move (previewWindow);  // cleared before the window goes
    closing.reset();
    previewComponent = nullptr;
}

void MainContentComponent::openAboutDialog()
{
    if (auto* about = aboutWindow.getComponent())
    {
        // Escape ends the modal state at once, but the framework deletes the
        // dialog only a moment later; one on its way out is not reused.
        if (about->isCurrentlyModal (false))
        {
            about->toFront (true);
            return;
        }
    }

    // Reached with no dialog open or with one no longer modal; the pointer then follows the new
    // dialog.
    aboutWindow = PVDialogWindow::showDialog ("About " + applicationName(), this,
                                              new AboutComponent(), true,
                                              CommandIDs::aboutDialogClosed, true);
}

//==============================================================================
struct MainContentComponent::BatchRequest
{
    // A snapshot made by adjustAllInFolder() and shared with the question's callback. Sliders
    // moved or another photo opened before the answer cannot change what the batch does.
    juce::File folder;
    std::vector<std::filesystem::path> files;   // the folder list, every name as the system gives it
    // Planned without replacing, so results that already exist are listed apart in plan.existing.
    // startBatch() plans again from files if the answer is to replace them.
    BatchPlan plan;
    double red = 0.0, green = 0.0, blue = 0.0;
    BatchWhiteBalanceQuestion::Choices whiteBalance;
};

namespace
{
    // The plan must have at least one existing result, because the first serves as the example;
    // askHowToAdjustAll() calls this only then.
    juce::String existingResultsQuestion (const BatchPlan& plan)
    {
        const int existing = plan.existing.size();
        // With 10 images to write and 3 results present, the question speaks of 3 of the 13.
        // Planning failures are not counted.
        const int total = plan.items.size() + existing;
        const auto example = PathNames::fileNameForDisplay (plan.existing.getReference (0).destination);

        if (existing == 1)
            return example + " exists already. Replace it, or keep it and adjust only the other images?";

        return juce::String (existing) + " of the " + juce::String (total) + " adjusted images exist already ("
                 + "such as " + example + "). Replace them, or keep them and adjust only the other images?";
    }

    juce::String startQuestion (const BatchPlan& plan, const juce::File& folder)
    {
        // Images that could not be planned are counted too: 7 to write and 1 failure make 8, the
        // number of images the folder was found to hold.
        const int count = plan.items.size() + plan.failures.size();
        return "Adjust the " + juce::String (count) + (count == 1 ? " image of " : " images of ")
                 + juce::String::fromUTF8 ("\u201c") + folder.getFileName() + juce::String::fromUTF8 ("\u201d")
                 + "? Each result is saved beside its image.";
    }
}

void MainContentComponent::adjustAllInFolder()
{
    // One batch at a time: asking again shows the one under way, and says
    // which folder it is working on when that is not this photo's.
    if (batchProgress != nullptr && ! batchProgress->isFinished())
    {
        // An unfinished batch has a window: batchProgress is set just before it and cleared
        // together with it.
        batchWindow->toFront (true);

        // For the same folder, bringing the window forward is answer enough.
        if (context.photo.hasCurrentFile() && context.photo.getCurrentFile().getParentDirectory() != batchFolder)
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                            .withIconType (juce::MessageBoxIconType::InfoIcon)
                                            .withTitle (BatchProgressComponent::baseTitle)
                                            .withMessage (batchRunningNotice (context.photo.getCurrentFile().getParentDirectory()))
                                            .withButton ("OK")
                                            .withAssociatedComponent (this),
                                          nullptr);
        // Does nothing when no notice was shown, since it looks for a modal alert first.
        keepQuestionOverWindow();
        return;
    }

    if (! context.photo.hasCurrentFile())
        return;

    // The values and the folder list of this moment, as s would take them.
    auto request = std::make_shared<BatchRequest>();
    const auto current = context.photo.getCurrentFile();
    request->folder = current.getParentDirectory();
    request->files = FolderImageList::listPaths (PathNames::fromFile (request->folder), PathNames::fromFile (current));
    // The last argument is false: existing results are set apart, not planned for replacement,
    // until the user has answered.
    request->plan = BatchPlanner::plan (request->files, {}, false);
    // Taken once, so that the three colour values and the white balance belong to the same moment.
    const auto adjustment = imageEditor.currentAdjustment();
    request->red = adjustment.red;
    request->green = adjustment.green;
    request->blue = adjustment.blue;
    request->whiteBalance.sliders = adjustment.whiteBalance;
    request->whiteBalance.slidersWithCurves = imageEditor.currentWhiteBalanceSetting();
    request->whiteBalance.pickedShares = imageEditor.getPickedAreaShares();
    // The kind stored by the last startBatch() is the one offered first.
    request->whiteBalance.offeredFirst = WhiteBalancePlan::kindNamed (context.settings.getValue (SettingsKeys::batchWhiteBalance, {}));
    askHowToAdjustAll (request);
}

// One question before anything is written: how each photo's white balance
// is set and, when results exist already, whether they are replaced.
void MainContentComponent::askHowToAdjustAll (std::shared_ptr<BatchRequest> request)
{
    // Decides both the wording and the buttons. Without existing results there is no Replace
    // button, so choice 2 cannot come up.
    const bool resultsExist = ! request->plan.existing.isEmpty();
    const auto buttons = resultsExist ? juce::StringArray { "Skip", "Replace", "Cancel" }   // Return: the choice that destroys nothing
                                      : juce::StringArray { "Start", "Cancel" };
    auto question = BatchWhiteBalanceQuestion::make (BatchProgressComponent::baseTitle,
                                                     resultsExist ? existingResultsQuestion (request->plan)
                                                                  : startQuestion (request->plan, request->folder),
                                                     buttons, request->whiteBalance, this);

    juce::Component::SafePointer<MainContentComponent> safeThis (this);
    // The callback reads the chosen white balance out of the question itself, so it must still
    // exist then; the modal state deletes it only after the callback.
    juce::Component::SafePointer<juce::AlertWindow> asked (question.get());

    // The modal state owns the question from here and deletes it once answered.
    question.release()->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, asked, request] (int choice)
    {
        // 1: Skip or Start, 2: Replace, 0: Cancel (or Escape).
        if (safeThis != nullptr && asked != nullptr && choice != 0)
            safeThis->startBatch (*request, choice == 2, BatchWhiteBalanceQuestion::chosenKind (*asked));
    }), true);
    keepQuestionOverWindow();
}

void MainContentComponent::keepQuestionOverWindow()
{
    // The window manager may place a question where it likes when it maps it
    // while busy (seen: the screen's top-left corner, right after a file
    // dialog closed); once mapped, it is moved back over this window.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

    // Callers may come here without a question on screen, or with a modal window that is not an
    // alert.
    if (alert == nullptr)
        return;

    // When the window manager will map the question is not known, so the position is looked at
    // three times. Each look holds its own SafePointers, as the question may have been answered by
    // then.
    for (const int delayMs : { 150, 500, 1200 })
        juce::Timer::callAfterDelay (delayMs, [question = juce::Component::SafePointer<juce::Component> (alert),
                                               owner = juce::Component::SafePointer<juce::Component> (this)]
        {
            if (question == nullptr || owner == nullptr)
                return;

            const auto centre = owner->getScreenBounds().getCentre();

            // Moved only when it does not cover the middle of this window, so a question that is
            // already in place, or was dragged only a little, stays put.
            if (! question->getScreenBounds().contains (centre))
                question->setBounds (question->getBounds().withCentre (centre));
        });
}

// Needs a batch in progress, as it reads the tally through batchProgress; adjustAllInFolder()
// checks that before calling.
juce::String MainContentComponent::batchRunningNotice (const juce::File& wanted) const
{
    const auto quote = [] (const juce::File& folder)
    {
        return juce::String::fromUTF8 ("\u201c") + folder.getFileName() + juce::String::fromUTF8 ("\u201d");
    };

    return "Adjust All in Folder is running for " + quote (batchFolder) + " ("
             + batchProgress->getTally().progressText() + "). Start it for " + quote (wanted)
             + " when that one is done.";
}

// False means that no batch is in the way and the caller can quit by itself; quit is then not
// called. True means that the decision is left to the question, and quit runs later if the user
// agrees.
bool MainContentComponent::askBeforeQuitting (std::function<void()> quit)
{
    if (batchProgress == nullptr || batchProgress->isFinished())
        return false;

    // Once: a second close while the question is open is the same request.
    if (quitQuestionOpen)
        return true;

    quitQuestionOpen = true;
    juce::Component::SafePointer<MainContentComponent> safeThis (this);
    auto options = juce::MessageBoxOptions()
                     .withIconType (juce::MessageBoxIconType::QuestionIcon)
                     .withTitle ("Quit Ochrella")
                     .withMessage (juce::String ("Adjust All in Folder is at ") + batchProgress->getTally().progressText()
                                     + ". Quitting stops it after the photos under way; those written stay whole.")
                     .withButton ("Stop after the photos under way")   // Return: what was asked for
                     .withButton ("Keep running")                      // Escape
                     .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options, [safeThis, quit = std::move (quit)] (int choice)
    {
        if (safeThis == nullptr)
            return;

        // Reset for either answer, so that the next attempt to quit asks again.
        safeThis->quitQuestionOpen = false;

        // 1 is the first button. Any other result, Escape included, leaves the batch running.
        if (choice == 1)
            quit();
    });
    keepQuestionOverWindow();

    return true;
}

void MainContentComponent::startBatch (const BatchRequest& request, bool replaceExisting, WhiteBalancePlan::Kind whiteBalance)
{
    // Remembered for the next batch, where adjustAllInFolder() reads it back by name.
    context.settings.setValue (SettingsKeys::batchWhiteBalance, WhiteBalancePlan::nameOf (whiteBalance));

    // The summary of an earlier batch may still be open; it has to go before batchProgress and
    // batchWindow are set for the new one.
    closeBatchWindow();
    batchFolder = request.folder;

    // Replacing plans again, so that the planner's checks for overwriting
    // apply (a result that is itself one of the sources is never replaced).
    const auto plan = replaceExisting ? BatchPlanner::plan (request.files, {}, true) : request.plan;

    BatchProgressComponent::Job job;
    job.folderName = request.folder.getFileName();
    job.items = plan.items;
    job.planningFailures = plan.failures;
    job.red = request.red;
    job.green = request.green;
    job.blue = request.blue;
    // Combines the kind just chosen with the values saved in the request, not with the sliders as
    // they are now.
    const auto whiteBalancePlan = BatchWhiteBalanceQuestion::planFor (whiteBalance, request.whiteBalance);
    job.whiteBalance = whiteBalancePlan.getSetting();
    // With the same white balance for all photos there is nothing to list per photo.
    job.listWhiteBalances = whiteBalancePlan.getKind() != WhiteBalancePlan::Kind::same;
    job.jobs = BatchRunner::defaultJobs();

    job.writeRules.replaceExisting = replaceExisting;
    // Read when the batch starts, unlike the sliders, which were saved when the command was given.
    job.losslessJpeg = savesJpegsLosslessly();
    job.writeRules.keep = plan.sources;

    // When replacing, existing results are written again, so none count as skipped.
    if (! replaceExisting)
        job.skipped = plan.existing.size();

    juce::Component::SafePointer<MainContentComponent> safeThis (this);
    auto content = std::make_unique<BatchProgressComponent> (std::move (job), [safeThis]
    {
        // Posted instead of closing here: the caller is the component inside the window, which
        // closing would delete in the middle of its own call.
        if (safeThis != nullptr)
            safeThis->postCommandMessage (CommandIDs::batchWindowClosed);
    });

    // Set before showDialog() because the title is asked for through this pointer, while content
    // gives up ownership in the same call.
    batchProgress = content.get();
    batchWindow.reset (PVDialogWindow::showDialog (batchProgress->windowTitle(), this, content.release(), true,
                                                   CommandIDs::batchWindowClosed, false));
}

void MainContentComponent::closeBatchWindow()
{
    // Cleared before the window is destroyed, since it points to the window's content; a null
    // value is how the other methods know that there is no batch.
    batchProgress = nullptr;
    batchWindow.reset();
}

bool MainContentComponent::savesJpegsLosslessly() const
{
    // A setting that was never stored reads as 0, so JPEGs are then saved the ordinary way.
    return context.settings.getIntValue (SettingsKeys::losslessJpeg, 0) != 0;
}

} // namespace ochrella::window
