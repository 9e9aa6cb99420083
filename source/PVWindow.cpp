/*
 * A window that remembers its place under a settings key and reports closing to a target by
 * message. An empty key turns the remembering off.
 */
#include "PVWindow.h"
#include "AppProperties.h"

PVWindow::PVWindow (const juce::String& name, juce::Component* target, juce::Component* content,
                    int closeId, const juce::String& key)
    : DocumentWindow (name, juce::Colours::darkgrey, DocumentWindow::closeButton, true),
      commandTarget (target), settingsKey (key), closeCommandId (closeId)
{
    // This is the fallback place: when nothing usable is stored, the restore below leaves it as it
    // is.
    centreWithSize (content != nullptr ? content->getWidth() : 0,
                    content != nullptr ? content->getHeight() : 0);

    if (settingsKey.isNotEmpty())
        if (auto* props = AppProperties::getInstance())
            restoreWindowStateFromString (props->getValue (settingsKey, {}));

    setVisible (true);
    setContentOwned (content, false);
}

PVWindow::~PVWindow()
{
    if (settingsKey.isNotEmpty())
        if (auto* props = AppProperties::getInstance())
            props->setValue (settingsKey, getWindowStateAsString());
}

bool PVWindow::keyPressed (const juce::KeyPress& key)
{
    // Lower case alone matches; other keys return false and travel on to the parent.
    if (key.getTextCharacter() == 'x')
    {
        closeButtonPressed();
        return true;
    }

    return false;
}

void PVWindow::closeButtonPressed()
{
    if (commandTarget != nullptr)
        commandTarget->postCommandMessage (closeCommandId);
}
