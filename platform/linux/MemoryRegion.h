#pragma once

// Memory blocks on Linux: reserved address space, made resident on request.

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace linuxos {

// An anonymous private mapping, aligned for transparent huge pages, unmapped on
// destruction.
class LinuxMemoryRegion final : public os::MemoryRegion {
public:
    static std::unique_ptr<LinuxMemoryRegion> reserve(uint64_t bytes);
    ~LinuxMemoryRegion() override;

    uint64_t size() const override { return m_size; }
    std::byte* data() const { return m_data; }

    /// Makes [offset, offset + bytes) resident; the work is split over `threads`.
    bool populate(uint64_t offset, uint64_t bytes, unsigned threads);

private:
    LinuxMemoryRegion(void* mapping, size_t mappingSize, std::byte* data, uint64_t size);

    void* m_mapping;
    size_t m_mappingSize;
    std::byte* m_data;
    uint64_t m_size;
};

/// Makes [p, p + bytes) resident and written: the kernel fills it when it can and
/// `askKernel` is set (MADV_POPULATE_WRITE), otherwise every page is touched by a write.
bool populateRange(std::byte* p, size_t bytes, bool askKernel = true);

} // namespace linuxos
