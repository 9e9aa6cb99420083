#include "WindowTestHelpers.h"
#include "window/editor/ImageEditorComponent.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/formats/ImageFileIO.h"

#include <map>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    double residentMegabytes()
    {
        long pages = 0, resident = 0;

        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }

        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }
}

// 300 random steps, slider moves and saves over 30 photos, with the message
// loop running for random short times in between so that loads, neighbours
// and saves overlap in every order. Afterwards every file asked for holds
// the adjustment of its last save, none is partial, no temporary file is
// left, and the resident size has not grown beyond a bound.
TEST (Soak, RandomStepsAndSavesLoseNothing)
{
    TestHelpers::TempFolder temp;
    juce::Array<juce::File> photos;

    for (int i = 0; i < 30; ++i)
    {
        const auto file = temp / juce::String::formatted ("photo%02d.png", i);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 320, 200, (juce::uint32) i),
                                          ImageFileIO::Format::png, bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        photos.add (file);
    }

    struct Expected { juce::File source; double red, green, blue; };
    std::map<juce::String, Expected> lastSaveOf;

    AppContext context;
    const double residentBefore = residentMegabytes();
    {
        ImageEditorComponent editor { context.photo, context.settings, context.saves };
        context.photo.setCurrentFile (TestHelpers::fileAt (photos[0].getFullPathName()));
        ASSERT_TRUE (TestHelpers::runMessageLoopUntil ([&] { return editor.getCurrentFileIndex() == 0 && ! editor.isLoading(); }));

        juce::Random random (1234);
        auto* model = &context.photo;

        for (int action = 0; action < 300; ++action)
        {
            const int roll = random.nextInt (10);

            if (roll < 4)
                editor.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
            else if (roll < 7)
                editor.keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
            else if (roll < 8)
                editor.getRedSlider().setValue (random.nextInt (101) - 50, juce::sendNotificationSync);
            else
            {
                editor.keyPressed (juce::KeyPress ('s', {}, 's'));
                lastSaveOf[model->formSaveFileFullPathName()] = { model->getCurrentFile(), editor.getRedSlider().getValue(),
                                                                   editor.getGreenSlider().getValue(), editor.getBlueSlider().getValue() };
            }

            TestHelpers::runMessageLoopFor (random.nextInt (4));
        }

        ASSERT_TRUE (TestHelpers::runMessageLoopUntil ([&] { return ! editor.isLoading() && editor.getNumSavesPending() == 0; }, 60000));
    }

    ASSERT_FALSE (lastSaveOf.empty());

    for (const auto& [path, expected] : lastSaveOf)
    {
        SCOPED_TRACE (path);
        const auto saved = ImageFileIO::load (juce::File (path)).image;
        ASSERT_TRUE (saved.isValid());
        const auto source = ImageFileIO::load (expected.source).image;
        const auto adjusted = ColourAdjust::adjust (source, expected.red, expected.green, expected.blue);
        EXPECT_TRUE (TestHelpers::imagesIdentical (saved, adjusted));
    }

    // Only the photos and the saves: no temporary file anywhere.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 30 + (int) lastSaveOf.size());

    // Three 320 x 200 photos in the cache weigh little; growth beyond this is
    // a leak. Under the sanitizers freed memory waits in a quarantine, so the
    // resident size says nothing there.
   #if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
    EXPECT_LT (residentMegabytes() - residentBefore, 64.0);
   #else
    juce::ignoreUnused (residentBefore);
   #endif
}
