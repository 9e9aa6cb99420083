#pragma once

#include <juce_core/juce_core.h>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

// Where libjpeg keeps a whole picture's coefficients between the two passes
// of an encode with optimised Huffman tables (the first pass gathers the
// statistics, the second writes the file from the kept coefficients).
//
// Left to libjpeg's memory manager, that is 72 MB of fresh 4 KB pages for a
// 24-megapixel photo, and faulting them in took more time here than the
// compression itself. This store keeps them in one mapping that asks the
// kernel for huge pages. It takes over only the manager's whole-image
// coefficient arrays, through the methods the manager publishes; the bytes
// written do not change.
class JpegCoefficientStore
{
public:
    JpegCoefficientStore() = default;

    // Unmaps the store; call after the compressor is destroyed.
    ~JpegCoefficientStore();

    // Takes over cinfo's coefficient arrays; call right after
    // jpeg_create_compress. Uses cinfo.client_data.
    void attach (jpeg_compress_struct& cinfo) noexcept;

private:
    struct Array
    {
        JDIMENSION blocksPerRow = 0, numRows = 0;
        std::vector<JBLOCKROW> rows;
    };

    static JpegCoefficientStore& of (j_common_ptr cinfo) noexcept;
    static jvirt_barray_ptr request (j_common_ptr cinfo, int poolId, boolean preZero, JDIMENSION blocksPerRow,
                                     JDIMENSION numRows, JDIMENSION maxAccess);
    static void realize (j_common_ptr cinfo);
    static JBLOCKARRAY access (j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                               JDIMENSION numRows, boolean writable);

    Array* find (jvirt_barray_ptr array) const noexcept;
    bool map() noexcept;

    std::vector<std::unique_ptr<Array>> arrays;
    void* mapping = nullptr;
    size_t mappingSize = 0;

    // The manager's own methods, for everything this store does not keep.
    decltype (jpeg_memory_mgr::request_virt_barray) managerRequest = nullptr;
    decltype (jpeg_memory_mgr::realize_virt_arrays) managerRealize = nullptr;
    decltype (jpeg_memory_mgr::access_virt_barray) managerAccess = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JpegCoefficientStore)
};
