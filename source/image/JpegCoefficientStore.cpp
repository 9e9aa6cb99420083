#include "image/JpegCoefficientStore.h"

#include <jerror.h>
#include <sys/mman.h>

namespace
{
    constexpr size_t hugePageSize = (size_t) 2 << 20;

    // libjpeg's way out of a failed request: its error handler does not return.
    [[noreturn]] void failWith (j_common_ptr cinfo, J_MESSAGE_CODE code)
    {
        cinfo->err->msg_code = (int) code;
        (*cinfo->err->error_exit) (cinfo);
        std::abort();   // an error handler that returns would leave libjpeg with no memory
    }
}

JpegCoefficientStore::~JpegCoefficientStore()
{
    if (mapping != nullptr)
        ::munmap (mapping, mappingSize);
}

void JpegCoefficientStore::attach (jpeg_compress_struct& cinfo) noexcept
{
    auto& manager = *cinfo.mem;
    managerRequest = manager.request_virt_barray;
    managerRealize = manager.realize_virt_arrays;
    managerAccess = manager.access_virt_barray;

    cinfo.client_data = this;
    manager.request_virt_barray = request;
    manager.realize_virt_arrays = realize;
    manager.access_virt_barray = access;
}

JpegCoefficientStore& JpegCoefficientStore::of (j_common_ptr cinfo) noexcept
{
    return *static_cast<JpegCoefficientStore*> (cinfo->client_data);
}

jvirt_barray_ptr JpegCoefficientStore::request (j_common_ptr cinfo, int poolId, boolean preZero,
                                                JDIMENSION blocksPerRow, JDIMENSION numRows, JDIMENSION maxAccess)
{
    auto& store = of (cinfo);

    // Only arrays for one image, made before the store is mapped, are kept here.
    if (poolId != JPOOL_IMAGE || store.mapping != nullptr)
        return store.managerRequest (cinfo, poolId, preZero, blocksPerRow, numRows, maxAccess);

    Array* added = nullptr;

    try
    {
        auto array = std::make_unique<Array>();
        array->blocksPerRow = blocksPerRow;
        array->numRows = numRows;
        store.arrays.push_back (std::move (array));
        added = store.arrays.back().get();
    }
    catch (...) {}

    if (added == nullptr)
        failWith (cinfo, JERR_OUT_OF_MEMORY);

    // An opaque handle to libjpeg; only this store's methods look inside.
    return reinterpret_cast<jvirt_barray_ptr> (added);
}

void JpegCoefficientStore::realize (j_common_ptr cinfo)
{
    auto& store = of (cinfo);
    store.managerRealize (cinfo);

    if (! store.arrays.empty() && store.mapping == nullptr && ! store.map())
        failWith (cinfo, JERR_OUT_OF_MEMORY);
}

JBLOCKARRAY JpegCoefficientStore::access (j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                                          JDIMENSION numRows, boolean writable)
{
    auto& store = of (cinfo);
    auto* array = store.find (handle);

    if (array == nullptr)
        return store.managerAccess (cinfo, handle, startRow, numRows, writable);

    if (array->rows.empty() || (size_t) startRow + numRows > array->numRows)
        failWith (cinfo, JERR_BAD_VIRTUAL_ACCESS);

    return array->rows.data() + startRow;
}

JpegCoefficientStore::Array* JpegCoefficientStore::find (jvirt_barray_ptr handle) const noexcept
{
    for (auto& array : arrays)
        if (reinterpret_cast<jvirt_barray_ptr> (array.get()) == handle)
            return array.get();

    return nullptr;
}

// One anonymous mapping for every array, aligned to a huge page and marked
// for huge pages (the kernel's "madvise" mode gives them only when asked;
// without them it is still one mapping of zeroed pages, as malloc would give).
bool JpegCoefficientStore::map() noexcept
{
    size_t total = 0;

    for (auto& array : arrays)
        total += (size_t) array->blocksPerRow * array->numRows * sizeof (JBLOCK);

    if (total == 0)
        return true;

    mappingSize = total + hugePageSize;
    auto* start = ::mmap (nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (start == MAP_FAILED)
        return false;

    mapping = start;
    auto* aligned = reinterpret_cast<unsigned char*> (((reinterpret_cast<uintptr_t> (start) + hugePageSize - 1) / hugePageSize) * hugePageSize);
    (void) ::madvise (aligned, total, MADV_HUGEPAGE);

    try
    {
        for (auto& array : arrays)
        {
            array->rows.resize (array->numRows);

            for (auto& row : array->rows)
            {
                row = reinterpret_cast<JBLOCKROW> (aligned);
                aligned += (size_t) array->blocksPerRow * sizeof (JBLOCK);
            }
        }
    }
    catch (...)
    {
        return false;
    }

    return true;
}
