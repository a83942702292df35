#include "platform/linux/MemoryRegion.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace linuxos {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
constexpr size_t hugePage = size_t{2} << 20;
constexpr size_t kPopulateChunk = size_t{8} << 20; // four huge pages

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}
} // namespace

std::unique_ptr<LinuxMemoryRegion> LinuxMemoryRegion::reserve(uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * hugePage) {
        return nullptr;
    }
    // Over-map by one huge page so the usable part starts on a 2 MiB boundary.
    const size_t mappingSize = ((bytes + hugePage - 1) / hugePage) * hugePage + hugePage;
    void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    const auto base = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (base + hugePage - 1) & ~(uintptr_t{hugePage} - 1);
    auto* data = reinterpret_cast<std::byte*>(aligned);
    // Huge pages make filling several times faster and freeing nearly free; a
    // kernel without them just ignores the advice.
    ::madvise(data, mappingSize - (aligned - base), MADV_HUGEPAGE);
    return std::unique_ptr<LinuxMemoryRegion>(new LinuxMemoryRegion(mapping, mappingSize, data, bytes));
}

LinuxMemoryRegion::LinuxMemoryRegion(void* mapping, size_t mappingSize, std::byte* data, uint64_t size)
    : m_mapping(mapping)
    , m_mappingSize(mappingSize)
    , m_data(data)
    , m_size(size)
{
}

LinuxMemoryRegion::~LinuxMemoryRegion()
{
    ::munmap(m_mapping, m_mappingSize);
}

bool populateRange(std::byte* p, size_t bytes, bool askKernel)
{
    if (bytes == 0) {
        return true;
    }
    const size_t page = pageSize();
    const auto start = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{page} - 1);
    const size_t length = reinterpret_cast<uintptr_t>(p) + bytes - start;
    if (askKernel) {
        // A few MiB a call: the kernel holds the process's memory map for the
        // whole of a call, and the user-interface thread must not wait long for it
        // (a window that paints or allocates meanwhile would look hung).
        size_t done = 0;
        while (done < length) {
            const size_t chunk = std::min(kPopulateChunk, length - done);
            if (::madvise(reinterpret_cast<void*>(start + done), chunk, MADV_POPULATE_WRITE) != 0) {
                if (errno == EINVAL && done == 0) {
                    break; // a kernel older than 5.14: touch the pages below
                }
                return false; // ENOMEM, EFAULT, EHWPOISON: the memory is not there to be had
            }
            done += chunk;
        }
    }
    // One byte that is not zero in every page (on a kernel older than 5.14 this
    // write is what makes the page resident). A huge page of nothing but zeroes
    // is one a kernel may split under pressure and drop the zero pages of, with
    // no swap written: the claim would hold far less than it says it does.
    volatile auto* bytesOut = reinterpret_cast<volatile unsigned char*>(p);
    for (size_t off = 0; off < bytes; off += page) {
        bytesOut[off] = 1;
    }
    bytesOut[bytes - 1] = 1;
    return true;
}

bool LinuxMemoryRegion::populate(uint64_t offset, uint64_t bytes, unsigned threads)
{
    if (offset > m_size || bytes > m_size - offset) {
        return false;
    }
    std::byte* begin = m_data + offset;
    if (threads < 2 || bytes < 2 * hugePage) {
        return populateRange(begin, bytes);
    }
    // Split on a huge-page boundary so neither half faults in the other's page.
    const size_t firstHalf = ((bytes / 2) + hugePage - 1) / hugePage * hugePage;
    bool secondOk = false;
    std::thread helper;
    try {
        helper = std::thread([&] { secondOk = populateRange(begin + firstHalf, bytes - firstHalf); });
    } catch (const std::system_error&) {
        return populateRange(begin, bytes); // no thread to be had: one is enough
    }
    const bool firstOk = populateRange(begin, firstHalf);
    helper.join();
    return firstOk && secondOk;
}

} // namespace linuxos
