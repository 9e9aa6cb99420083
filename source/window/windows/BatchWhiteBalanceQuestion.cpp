/*
 * Builds a question window with a list of white balance choices and turns the answer back into a
 * plan for the batch. The caller shows the window from make(), reads the choice with chosenKind()
 * and passes it to planFor() with the same choices. The list's lines, item ids and the way back
 * from id to kind all rest on the order of one array.
 */
#include "window/windows/BatchWhiteBalanceQuestion.h"

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::window
{

namespace
{
    using Kind = WhiteBalancePlan::Kind;
    // The position here plus one is the item id in the list, as a combo box keeps id 0 for
    // "nothing selected".
    constexpr Kind kinds[] = { Kind::same, Kind::eachOwnAuto, Kind::eachMeasured };

    // Kind::eachMeasured is at index 2, so its id is 3.
    int itemIdOf (Kind kind)
    {
        return (int) (std::find (std::begin (kinds), std::end (kinds), kind) - std::begin (kinds)) + 1;
    }

    bool canBeHad (Kind kind, const BatchWhiteBalanceQuestion::Choices& choices)
    {
        return kind != Kind::eachMeasured || ! choices.pickedShares.empty();
    }

    // Return for the first button and Escape for the last, as the
    // framework's own questions do, and each button's initial letter.
    void addButtons (juce::AlertWindow& question, const juce::StringArray& buttons)
    {
        // Three buttons return 1, 2 and 0. The first answers to Return and its letter, the second
        // to its letter only, the last to Escape and its letter. A single button counts as the
        // last: it returns 0 and does not get Return.
        for (int i = 0; i < buttons.size(); ++i)
        {
            const bool last = i == buttons.size() - 1;
            const juce::KeyPress letter ((int) juce::CharacterFunctions::toLowerCase (buttons[i][0]), 0, 0);
            question.addButton (buttons[i], last ? 0 : i + 1,
                                last ? juce::KeyPress (juce::KeyPress::escapeKey)
                                     : i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : letter,
                                i == 0 || last ? letter : juce::KeyPress());
        }
    }
}

std::unique_ptr<juce::AlertWindow> BatchWhiteBalanceQuestion::make (const juce::String& title, const juce::String& message,
                                                                    const juce::StringArray& buttons, const Choices& choices,
                                                                    juce::Component* associatedComponent)
{
    auto question = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::QuestionIcon,
                                                         associatedComponent);
    juce::StringArray lines;

    // The alert window numbers the lines from 1 in the order given, so they must be added in the
    // order of kinds for itemIdOf() to match.
    for (const auto kind : kinds)
        lines.add (textOf (kind, choices));

    question->addComboBox (listName, lines, listLabel);
    auto* list = question->getComboBoxComponent (listName);

    for (const auto kind : kinds)
        list->setItemEnabled (itemIdOf (kind), canBeHad (kind, choices));

    // The choice offered first may need a picked area that is not there now; the sliders' choice
    // can always be had, so it steps in.
    const auto offered = canBeHad (choices.offeredFirst, choices) ? choices.offeredFirst : Kind::same;
    list->setSelectedId (itemIdOf (offered), juce::dontSendNotification);

    // After the buttons when tabbing: Return on the list would open it,
    // where Return on the question is meant to answer it.
    list->setExplicitFocusOrder (2);

    addButtons (*question, buttons);
    return question;
}

WhiteBalancePlan::Kind BatchWhiteBalanceQuestion::chosenKind (juce::AlertWindow& question)
{
    // The range check covers id 0, no selection, which reads as the sliders' choice; id 2 gives
    // kinds[1], each photo's own Auto.
    const auto id = question.getComboBoxComponent (listName)->getSelectedId();
    return id >= 1 && id <= (int) std::size (kinds) ? kinds[id - 1] : Kind::same;
}

WhiteBalancePlan BatchWhiteBalanceQuestion::planFor (Kind kind, const Choices& choices)
{
    if (kind == Kind::eachOwnAuto)
        return WhiteBalancePlan::eachOwnAuto();

    // Without a picked area this kind falls through to the sliders' plan below, so no plan is made
    // for measuring at nothing.
    if (kind == Kind::eachMeasured && ! choices.pickedShares.empty())
        return WhiteBalancePlan::eachMeasuredAt (choices.pickedShares);

    // Greys picked together are a white balance with curves: every photo
    // gets what this one shows.
    if (! choices.slidersWithCurves.isNeutral())
        return WhiteBalancePlan::same (choices.slidersWithCurves);

    return WhiteBalancePlan::same (choices.sliders);
}

juce::String BatchWhiteBalanceQuestion::textOf (Kind kind, const Choices& choices)
{
    switch (kind)
    {
        case Kind::eachOwnAuto:
            return "Each photo's own Auto";

        case Kind::eachMeasured:
            // Shown on the greyed line, where it tells the user how to make the choice available.
            if (choices.pickedShares.empty())
                return "Each photo measured at the picked area (pick a grey first)";

            return choices.pickedShares.size() == 1 ? "Each photo measured at the picked area"
                                                    : "Each photo measured at the " + juce::String ((int) choices.pickedShares.size())
                                                        + " picked areas";

        case Kind::same:
            break;
    }

    // Wrapped in a result only because describe() takes one. The text comes from the plain slider
    // values, even when planFor() would use the setting with curves.
    ExportResult sliders;
    sliders.whiteBalance = choices.sliders;
    return "The sliders' for every photo (" + WhiteBalancePlan::describe (sliders) + ")";
}

} // namespace ochrella::window
