#pragma once

namespace ochrella::window
{

// Commands and command messages share one list of numbers.
namespace CommandIDs
{
    enum
    {
        aboutDialogClosed   = 1000,  // message posted by the About dialog's close button
        aboutCommand        = 1001,
        openImageCommand    = 1002,
        saveImageAsCommand  = 1003,
        previewWindowCommand = 1004,
        previewWindowClosed = 1005,  // message posted by the preview window
        adjustAllCommand    = 1006,
        batchWindowClosed   = 1007,  // message posted by the batch window's close button
        undoCommand         = 1008,
        redoCommand         = 1009,
        resetSlidersCommand = 1010,
        pickNeutralCommand  = 1011,
        autoCommand         = 1012,
        clippingMarksCommand = 1013,
        losslessJpegCommand = 1014,
        quitCommand         = 1015
    };
}

} // namespace ochrella::window
